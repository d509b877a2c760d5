// A small pack for the question tests: procedures that solve by their
// output formulas (a rectangle with a condition, two volumes that compete,
// a power with an integer input, kinetic energy with two outputs), one
// formula capability, and documented questions for each way a value is
// written, refusals among them.
#pragma once

#include <string>

#include "engine/pack.h"

namespace ko::ask_test {

inline const char* const kQuestionPack = R"PACK({
  "model": "demo", "version": "1",
  "kinds": {
    "number": {"dim": [], "unit": "1"},
    "length": {"dim": ["0", "1"], "unit": "m"},
    "area": {"dim": ["0", "2"], "unit": "m^2"},
    "volume": {"dim": ["0", "3"], "unit": "m^3"},
    "mass": {"dim": ["1"], "unit": "kg"},
    "speed": {"dim": ["0", "1", "-1"], "unit": "m/s"},
    "energy": {"dim": ["1", "2", "-2"], "unit": "J"},
    "momentum": {"dim": ["1", "1", "-1"], "unit": "kg*m/s"}
  },
  "relations": [
    {"key": "twice", "name": "Doubling", "equation": "y = 2 x", "lhs": "y", "order": ["y", "x"],
     "symbols": {"y": {"kind": "number", "desc": "doubled amount"}, "x": {"kind": "number", "desc": "amount"}},
     "forms": {"y": [{"form": {"*": [{"n": 2}, {"s": "x"}]}, "terms": [], "bounded_terms": []}],
               "x": [{"form": {"*": [{"n": 0.5}, {"s": "y"}]}, "terms": [], "bounded_terms": []}]},
     "residual_terms": [{"s": "y"}, {"*": [{"n": -2}, {"s": "x"}]}], "residual_bounded": [],
     "family": "scaling", "examples": ["What is twice 4?"], "dimensions_consistent": true}
  ],
  "procedures": [
    {"key": "rect_area", "name": "Rectangle area", "method": "A = w h", "primary": "A", "topic": "geometry",
     "keywords": ["rectangle"],
     "inputs": [{"symbol": "w", "kind": "length", "meaning": "width"},
                {"symbol": "h", "kind": "length", "meaning": "height"}],
     "outputs": [{"symbol": "A", "kind": "area", "meaning": "the area", "expr": {"*": [{"s": "w"}, {"s": "h"}]}}],
     "conditions": [{"text": "w > 0", "diff": {"s": "w"}, "op": ">"}]},
    {"key": "washer_volume", "name": "Washer volume", "method": "V = 3 r", "primary": "Vw", "topic": "geometry",
     "inputs": [{"symbol": "r", "kind": "length", "meaning": "radius"}],
     "outputs": [{"symbol": "Vw", "kind": "volume", "meaning": "the volume of the washer",
                  "expr": {"*": [{"n": 3}, {"s": "r"}, {"s": "r"}, {"s": "r"}]}}]},
    {"key": "disk_volume", "name": "Disk volume", "method": "V = 2 r", "primary": "V", "topic": "geometry",
     "inputs": [{"symbol": "r", "kind": "length", "meaning": "radius"}],
     "outputs": [{"symbol": "V", "kind": "volume", "meaning": "the volume",
                  "expr": {"*": [{"n": 2}, {"s": "r"}, {"s": "r"}, {"s": "r"}]}}]},
    {"key": "power", "name": "Power of a number", "method": "y = x^n", "primary": "y", "topic": "algebra",
     "inputs": [{"symbol": "x", "kind": "number", "meaning": "base", "type": "number"},
                {"symbol": "n", "kind": "number", "meaning": "exponent"}],
     "outputs": [{"symbol": "y", "kind": "number", "meaning": "the power", "expr": {"^": [{"s": "x"}, {"s": "n"}]}}]},
    {"key": "kinetic", "name": "Kinetic energy", "method": "E = m v^2 / 2", "primary": "E", "topic": "motion",
     "inputs": [{"symbol": "m", "kind": "mass", "meaning": "mass"},
                {"symbol": "v", "kind": "speed", "meaning": "speed"}],
     "outputs": [{"symbol": "E", "kind": "energy", "meaning": "kinetic energy",
                  "expr": {"*": [{"n": 0.5}, {"s": "m"}, {"s": "v"}, {"s": "v"}]}},
                 {"symbol": "p", "kind": "momentum", "meaning": "momentum", "expr": {"*": [{"s": "m"}, {"s": "v"}]}}]}
  ],
  "forms": [
    {"q": "Find the area of a rectangle 3 m wide and 4 m high.", "outcome": "SOLVED", "key": "rect_area",
     "inputs": {"w": "3 m", "h": "4 m"}},
    {"q": "Raise 2 to the power 10.", "outcome": "SOLVED", "key": "power", "inputs": {"x": 2.0, "n": 10}},
    {"q": "Raise 0 to the power -1.", "outcome": "INVALID_INPUT"},
    {"q": "Raise 7 to the power 2.", "outcome": "SOLVED", "key": "power", "inputs": {"x": 2.0, "n": 7}},
    {"q": "Volume of the solid with radius 3.", "outcome": "SOLVED", "key": "washer_volume", "inputs": {"r": 3}},
    {"q": "Volume of the solid with radius 2.", "outcome": "SOLVED", "key": "disk_volume", "inputs": {"r": 2}},
    {"q": "What is the kinetic energy of a 2 kg ball moving at 3 m/s?", "outcome": "SOLVED", "key": "kinetic",
     "inputs": {"m": "2 kg", "v": "3 m/s"}, "target": "p"},
    {"q": "What is twice 4?", "outcome": "SOLVED", "key": "twice", "inputs": {"x": {"si": 4.0}}, "target": "y"}
  ]
})PACK";

inline ModelPack question_pack() {
  auto loaded = pack_load(kQuestionPack);
  return loaded.ok() ? std::move(loaded).value() : ModelPack();
}

}  // namespace ko::ask_test
