// Small synthetic packs and JSON helpers for the search and question tests.
#pragma once

#include <string>
#include <vector>

#include "engine/pack.h"
#include "json/json.h"

namespace ko::ask_test {

inline JsonValue json(const std::string& text) {
  auto v = json_parse(text);
  return v.ok() ? std::move(v).value() : JsonValue();
}

inline InputSpec input(std::string symbol, std::string meaning, std::string type = "number", bool required = true,
                       std::string kind = "number") {
  InputSpec in;
  in.symbol = std::move(symbol);
  in.meaning = std::move(meaning);
  in.type = std::move(type);
  in.required = required;
  in.kind = std::move(kind);
  return in;
}

inline Procedure procedure(std::string key, std::string name, std::string topic, std::vector<std::string> keywords,
                           std::vector<std::string> templates, std::string method) {
  Procedure p;
  p.key = std::move(key);
  p.name = std::move(name);
  p.topic = std::move(topic);
  p.keywords = std::move(keywords);
  p.templates = std::move(templates);
  p.method = std::move(method);
  p.native = true;
  return p;
}

// Dimension exponents from integers, in the order mass, length, time,
// current, temperature, amount, luminous intensity, angle.
inline Dims dims(std::vector<int> e) {
  Dims d{};
  for (size_t i = 0; i < e.size() && i < d.size(); ++i) d[i] = Ratio{e[i], 1};
  return d;
}

inline void add_kind(ModelPack& pack, std::string name, Dims d, bool difference = false) {
  pack.kinds[name] = pack::Kind{name, d, "", difference};
}

}  // namespace ko::ask_test
