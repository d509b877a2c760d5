// Records the window shares with the desktop services: forms, results,
// figure items, the model table entry, search hits and question readings.
#pragma once

#include "compute/compute_run.h"
#include "compute/figures.h"
#include "compute/render.h"
#include "data/catalogue.h"
#include "data/form.h"
#include "data/model_table.h"
#include "search/question_reading.h"
#include "search/search_hit.h"
