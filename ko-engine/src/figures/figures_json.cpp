// The figures entry (see figures_json.h).
#include "figures/figures_json.h"

#include <cmath>

#include "engine/solve_json.h"
#include "json/json.h"

namespace ko::figures {

namespace {

// A JSON number written as digits only, within 64 bits.
std::optional<uint64_t> sample_cap_of(const JsonValue* v) {
  uint64_t n = 0;
  if (!v || !v->is_number() || !json_number_as_u64(v->text(), &n)) return std::nullopt;
  return n;
}

std::optional<double> solve_ms_of(const JsonValue* v) {
  if (!v || !v->is_number()) return std::nullopt;
  double x = json_number_as_double(v->text());
  if (!(x > 0) || !std::isfinite(x)) return std::nullopt;
  return x;
}

std::string figure_list_json(const FigureList& list) {
  std::string out = "[";
  for (size_t i = 0; i < list.size(); ++i) {
    const Figure& f = list[i];
    if (i) out += ',';
    out += "{\"slug\":";
    json_write_string(out, f.slug);
    out += ",\"title\":";
    json_write_string(out, f.title);
    out += ",\"svg\":";
    json_write_string(out, f.svg);
    out += ",\"caption\":";
    json_write_string(out, f.caption);
    out += '}';
  }
  out += ']';
  return out;
}

// A copy of the thread's last answer when it belongs to this request.
std::optional<CachedAnswer> cached_answer_for(const JsonValue& request) {
  const std::optional<LastSolve>& slot = last_solve();
  if (!slot || slot->request_key != request_cache_key(request)) return std::nullopt;
  return CachedAnswer{slot->result, slot->steps};
}

}  // namespace

FigureRequest figure_request_from_json(const JsonValue& request) {
  SolveRequest solve_request = solve_request_from_json(request);
  FigureRequest r;
  r.key = std::move(solve_request.key);
  r.inputs = std::move(solve_request.inputs);
  if (r.inputs.size() > kMaxFigureInputs) r.inputs.erase(r.inputs.begin() + kMaxFigureInputs, r.inputs.end());
  r.target = std::move(solve_request.target);
  r.budget = sample_cap_of(request.find("budget"));
  r.ms = solve_ms_of(request.find("ms"));
  return r;
}

std::string figures_json(const ModelPack& model, std::string_view request, const FigureClock& clock) {
  try {
    auto parsed = json_parse(request);
    if (!parsed.ok()) return "[]";
    FigureRequest r = figure_request_from_json(*parsed);
    std::optional<CachedAnswer> cached = cached_answer_for(*parsed);
    return figure_list_json(figures_build(model, r, std::move(cached), clock));
  } catch (...) {
    // Only resource exhaustion reaches here; the request gets no figures.
    return "[]";
  }
}

}  // namespace ko::figures
