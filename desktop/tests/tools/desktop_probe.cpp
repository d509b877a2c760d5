// desktop_probe: runs the desktop's services without a window and prints
// what they give as JSON lines, for checking by hand or by script.
//
//   desktop_probe examples   per capability of the kept index, in order:
//                            {"topic","key","name","outcome","message","explained","request"}
//                            from the capability's form and compute_run
//   desktop_probe index      the kept family index as one JSON line
//
// Each command is one row of kCommands; a new command adds a row.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "compute/compute_run.h"
#include "data/family_index.h"
#include "data/form.h"
#include "data/model_table.h"
#include "json/json.h"

namespace {

using namespace ko;
using namespace ko::desktop;
using Args = std::vector<std::string>;

void print_line(const JsonValue& v) { std::printf("%s\n", json_write(v).c_str()); }

JsonValue text(std::string s) { return JsonValue::string(std::move(s)); }

int run_examples(const Args&) {
  for (const IndexModel& model : data_family_index()) {
    const ModelEntry* entry = find_model_entry(model.id);
    for (const IndexTopic& topic : model.topics)
      for (const IndexCapability& cap : topic.caps) {
        JsonValue::Object line = {{"topic", text(topic.name)}, {"key", text(cap.key)}, {"name", text(cap.name)}};
        auto form = data_capability_form(cap.key);
        if (!form || !entry) {
          line.emplace_back("outcome", text("NO_FORM"));
          print_line(JsonValue::object(std::move(line)));
          continue;
        }
        ComputeOutcome out = compute_run(*entry, cap.key, form->inputs, form->target);
        line.emplace_back("outcome", text(out.view.outcome));
        line.emplace_back("message", text(out.view.message));
        line.emplace_back("explained", JsonValue::boolean(out.view.explanation.has_value()));
        line.emplace_back("request", text(out.request));
        print_line(JsonValue::object(std::move(line)));
      }
  }
  return 0;
}

JsonValue index_model_json(const IndexModel& m) {
  JsonValue::Array topics;
  for (const IndexTopic& t : m.topics) {
    JsonValue::Array caps;
    for (const IndexCapability& c : t.caps) caps.push_back(JsonValue::array({text(c.key), text(c.name), text(c.kind)}));
    topics.push_back(JsonValue::object({{"name", text(t.name)}, {"caps", JsonValue::array(std::move(caps))}}));
  }
  return JsonValue::object({{"id", text(m.id)},
                            {"display", text(m.display)},
                            {"field", text(m.field)},
                            {"summary", text(m.summary)},
                            {"version", text(m.version)},
                            {"topics", JsonValue::array(std::move(topics))}});
}

int run_index(const Args&) {
  JsonValue::Array models;
  for (const IndexModel& m : data_family_index()) models.push_back(index_model_json(m));
  print_line(JsonValue::array(std::move(models)));
  return 0;
}

struct Command {
  const char* name;
  const char* usage;
  int (*run)(const Args& args);
};

const Command kCommands[] = {
    {"examples", "examples", run_examples},
    {"index", "index", run_index},
};

int usage() {
  std::fprintf(stderr, "usage: desktop_probe COMMAND\ncommands:\n");
  for (const Command& c : kCommands) std::fprintf(stderr, "  %s\n", c.usage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  Args args(argv + 2, argv + argc);
  for (const Command& c : kCommands)
    if (std::strcmp(argv[1], c.name) == 0) return c.run(args);
  return usage();
}
