// Small operations on lists of texts that readers share: sorting a list's
// head by bytes and dropping repeats from a sorted list.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace ko {

// Sorts the first n texts (all of them when n is larger) by their bytes, a
// prefix before the longer text; equal texts keep their order.
void sort_texts_insert_tail(std::vector<std::string>& texts, size_t n);

// Removes every text equal to the one before it, keeping the first of each
// run and the order of the rest.
void dedup_texts(std::vector<std::string>& texts);

}  // namespace ko
