// desktop_probe: runs the desktop's services without a window and prints
// what they give as JSON lines, for checking by hand or by script.
//
//   desktop_probe examples   per capability of the kept index, in order:
//                            {"topic","key","name","outcome","message","explained","request"}
//                            from the capability's form and compute_run
//   desktop_probe index      the kept family index as one JSON line
//   desktop_probe render [--dark] [--scale S]
//                            SVG on stdin drawn (scale 1 unless given):
//                            {"width","height","painted"} (pixels with alpha > 0), or null
//   desktop_probe rewrite [--dark]
//                            SVG on stdin: the text the SVG reader is handed
//   desktop_probe search LIMIT QUERY
//                            the desktop search's hits, as a JSON array
//   desktop_probe ask QUESTION
//                            {"reading":{...}} or {"no_reading":{...}}
//
// Each command is one row of kCommands; a new command adds a row. A command
// whose arguments do not read returns -1, which prints the usage.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "compute/compute_run.h"
#include "compute/render.h"
#include "compute/svg_text.h"
#include "data/family_index.h"
#include "data/form.h"
#include "data/model_table.h"
#include "json/json.h"
#include "search/question_reading.h"
#include "search/search_cache.h"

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

std::string read_stdin() { return std::string(std::istreambuf_iterator<char>(std::cin), {}); }

// Options of the SVG commands: --dark, and --scale S when `scale` is given.
bool read_svg_options(const Args& args, bool* dark, float* scale) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--dark") {
      *dark = true;
    } else if (scale && args[i] == "--scale" && i + 1 < args.size()) {
      const std::string& s = args[++i];
      auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *scale);
      if (ec != std::errc() || end != s.data() + s.size()) return false;
    } else {
      return false;
    }
  }
  return true;
}

int run_render(const Args& args) {
  bool dark = false;
  float scale = 1.0f;
  if (!read_svg_options(args, &dark, &scale)) return -1;
  std::optional<FigureImage> image = compute_render_svg(read_stdin(), dark, scale);
  if (!image) {
    print_line(JsonValue::null());
    return 0;
  }
  print_line(JsonValue::object({{"width", JsonValue::integer(image->width)},
                                {"height", JsonValue::integer(image->height)},
                                {"painted", JsonValue::integer(static_cast<int64_t>(figure_painted_pixels(*image)))}}));
  return 0;
}

int run_rewrite(const Args& args) {
  bool dark = false;
  if (!read_svg_options(args, &dark, nullptr)) return -1;
  std::string text = svg_reader_text(read_stdin(), dark);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

// A single-precision score in its shortest text.
JsonValue score_json(float score) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, score);
  return ec == std::errc() ? JsonValue::number_text(std::string(buf, end)) : JsonValue::null();
}

JsonValue hit_json(const SearchHit& h) {
  return JsonValue::object({{"key", text(h.key)},
                            {"name", text(h.name)},
                            {"topic", text(h.topic)},
                            {"model_display", text(h.model_display)},
                            {"model_id", text(h.model_id)},
                            {"score", score_json(h.score)}});
}

JsonValue hits_json(const std::vector<SearchHit>& hits) {
  JsonValue::Array out;
  for (const SearchHit& h : hits) out.push_back(hit_json(h));
  return JsonValue::array(std::move(out));
}

int run_search(const Args& args) {
  if (args.size() != 2) return -1;
  size_t limit = 0;
  const std::string& s = args[0];
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), limit);
  if (ec != std::errc() || end != s.data() + s.size()) return -1;
  print_line(hits_json(search_query(args[1], limit)));
  return 0;
}

JsonValue reading_json(const QuestionReading& r) {
  JsonValue::Array values, needs;
  for (const ReadValue& v : r.values)
    values.push_back(JsonValue::object({{"name", text(v.name)}, {"value", text(v.value)}, {"unit", text(v.unit)}}));
  for (const std::string& n : r.needs) needs.push_back(text(n));
  return JsonValue::object({{"hit", hit_json(r.hit)},
                            {"values", JsonValue::array(std::move(values))},
                            {"alternatives", hits_json(r.alternatives)},
                            {"outcome", text(r.outcome)},
                            {"message", text(r.message)},
                            {"needs", JsonValue::array(std::move(needs))},
                            {"target", r.target ? text(*r.target) : JsonValue::null()},
                            {"answered", JsonValue::boolean(r.answered)}});
}

int run_ask(const Args& args) {
  if (args.size() != 1) return -1;
  AskResult result = search_ask(args[0]);
  if (auto* r = std::get_if<QuestionReading>(&result)) {
    print_line(JsonValue::object({{"reading", reading_json(*r)}}));
  } else {
    const NoReading& none = std::get<NoReading>(result);
    print_line(JsonValue::object(
        {{"no_reading", JsonValue::object({{"message", text(none.message)}, {"hits", hits_json(none.hits)}})}}));
  }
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
    {"render", "render [--dark] [--scale S]   (SVG on stdin)", run_render},
    {"rewrite", "rewrite [--dark]   (SVG on stdin)", run_rewrite},
    {"search", "search LIMIT QUERY", run_search},
    {"ask", "ask QUESTION", run_ask},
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
    if (std::strcmp(argv[1], c.name) == 0) {
      int code = c.run(args);
      return code < 0 ? usage() : code;
    }
  return usage();
}
