// Seed coefficients by exact Mendelian enumeration: every generation code is a mating of plant
// populations (genotype distributions over the alleles of the two parents f and m), enumerated
// over the mother plant, the egg and the pollen grain. The embryo is (egg, pollen), the triploid
// endosperm (egg, egg, pollen): the two polar nuclei are copies of the egg's sister nucleus.
#pragma once

#include <array>
#include <map>
#include <utility>
#include <vector>

namespace verdane::seedtest {

// Allele 0 comes from parent f, allele 1 from parent m.
using Genotype = std::pair<int, int>;  // sorted
using Population = std::map<Genotype, double>;

inline Genotype genotype(int a, int b) { return a < b ? Genotype{a, b} : Genotype{b, a}; }

// One outcome of a mating: probability, mother plant, egg allele, pollen allele.
struct Outcome {
  double weight;
  Genotype mother;
  int egg, pollen;
};

struct Mating {
  std::vector<Outcome> outcomes;
  int cytoplasm;  // 0: the line of f, 1: the line of m

  Population embryos() const {
    Population p;
    for (const auto& o : outcomes) p[genotype(o.egg, o.pollen)] += o.weight;
    return p;
  }
};

// Mother plants from one population, pollen from plants of another.
inline Mating cross(const Population& mothers, const Population& fathers, int cytoplasm) {
  Mating m{{}, cytoplasm};
  for (const auto& [g, p] : mothers)
    for (int egg : {g.first, g.second})
      for (const auto& [h, q] : fathers)
        for (int pollen : {h.first, h.second}) m.outcomes.push_back({p * q * 0.25, g, egg, pollen});
  return m;
}

// Every plant pollinates itself: egg and pollen come from the same plant.
inline Mating self(const Population& plants, int cytoplasm) {
  Mating m{{}, cytoplasm};
  for (const auto& [g, p] : plants)
    for (int egg : {g.first, g.second})
      for (int pollen : {g.first, g.second}) m.outcomes.push_back({p * 0.25, g, egg, pollen});
  return m;
}

// Expected coefficients of one generation: additive (f, m), dominance (ff, mm, fm).
struct Expected {
  std::array<double, 2> Ao{}, Ae{}, Am{};
  std::array<double, 3> Do{}, De{}, Dm{};
  int C = 0;
};

inline int type_of(int a, int b) { return a == b ? a : 2; }  // 0 ff, 1 mm, 2 fm

inline Expected expected_of(const Mating& mating) {
  Expected x;
  x.C = mating.cytoplasm;
  for (const auto& o : mating.outcomes) {
    const double w = o.weight;
    x.Ao[o.egg] += w, x.Ao[o.pollen] += w;
    x.Do[type_of(o.egg, o.pollen)] += w;
    x.Ae[o.egg] += 2 * w, x.Ae[o.pollen] += w;
    // The three allele pairs of the endosperm: (egg, egg) and twice (egg, pollen).
    x.De[type_of(o.egg, o.egg)] += w;
    x.De[type_of(o.egg, o.pollen)] += 2 * w;
    x.Am[o.mother.first] += w, x.Am[o.mother.second] += w;
    x.Dm[type_of(o.mother.first, o.mother.second)] += w;
  }
  return x;
}

// The matings of generation codes 0 to 12.
inline std::vector<Mating> seed_matings() {
  const Population F{{genotype(0, 0), 1.0}}, M{{genotype(1, 1), 1.0}};
  const Population F1 = cross(F, M, 0).embryos();
  const Population F2 = self(F1, 0).embryos();
  const Population F3 = self(F2, 0).embryos();
  return {
      self(F, 0),                      // 0 parent f
      cross(F, M, 0),                  // 1 F1 seed on the female parent
      self(F1, 0),                     // 2 F2 seed
      cross(F1, F, 0),                 // 3 F1 plant, pollen of the female parent
      cross(F1, M, 0),                 // 4 F1 plant, pollen of the male parent
      cross(F, F1, 0),                 // 5 female parent, pollen of the F1
      cross(M, F1, 1),                 // 6 male parent, pollen of the F1
      self(F2, 0),                     // 7 F3 seed
      self(F3, 0),                     // 8 F4 seed
      self(cross(F1, F, 0).embryos(), 0),  // 9 backcross plant F1 x f
      self(cross(F1, M, 0).embryos(), 0),  // 10 backcross plant F1 x m, cytoplasm of f
      self(cross(F, F1, 0).embryos(), 0),  // 11 backcross plant f x F1
      self(cross(M, F1, 1).embryos(), 1),  // 12 backcross plant m x F1, cytoplasm of m
  };
}

}  // namespace verdane::seedtest
