// The leading term of a polynomial that is not expanded: its degree and its
// leading coefficient modulo a word prime, followed through sums, products
// and powers of the expression tree.
//
// A leading coefficient that is not 0 modulo the prime is not 0, so the
// degree it comes with is the expanded polynomial's own degree: a degree
// proved without the expansion, whose work grows with the square of the
// degree and the size of the coefficients. A sum whose leading
// coefficients cancel modulo the prime proves nothing (it may cancel
// exactly, and the degree drop): the term is then unknown.
#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <optional>

namespace ko::sym {

struct LeadTerm {
  bool zero = false;  // the zero polynomial (degree and coefficient unused)
  uint64_t degree = 0;
  uint64_t coeff = 0;  // the leading coefficient modulo kLeadPrime, never 0
};
// A term that is known, or nothing for one that is not.
using Lead = std::optional<LeadTerm>;

// Degrees saturate here, far above any degree the polynomials take.
constexpr uint64_t kLeadMaxDegree = uint64_t(1) << 40;

// A rational constant (nothing when its denominator is 0 modulo the prime),
// the generator itself.
Lead lead_constant(const mpq_class& c);
Lead lead_generator();
Lead lead_add(const Lead& a, const Lead& b);
Lead lead_mul(const Lead& a, const Lead& b);
Lead lead_pow(const Lead& a, uint64_t k);

}  // namespace ko::sym
