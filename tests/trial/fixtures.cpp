#include "fixtures.h"

#include <algorithm>
#include <cstdio>
#include <random>

namespace verdane::trialtest {

namespace {

std::string values(const std::vector<int>& v) {
  std::string s;
  for (int x : v) s += std::to_string(x) + ",";
  return s + "\n";
}

}  // namespace

std::vector<Factor> random_factors(const TrialFixture& t) {
  std::vector<Factor> f;
  auto add = [&](const std::string& name, int levels, auto level) {
    Factor factor{name, levels, {}};
    for (const Plot& p : t.plots) factor.level_of.push_back(level(p));
    f.push_back(std::move(factor));
  };
  const int G = t.G, Y = t.Y, L = t.L;
  if (!t.fixed_genotype) add("G", G, [](const Plot& p) { return p.g; });
  if (Y == 1) {
    add("L", L, [](const Plot& p) { return p.l; });
    add("GL", G * L, [L](const Plot& p) { return (p.g - 1) * L + p.l; });
  } else if (L == 1) {
    add("Y", Y, [](const Plot& p) { return p.y; });
    add("GY", G * Y, [Y](const Plot& p) { return (p.g - 1) * Y + p.y; });
  } else {
    add("Y", Y, [](const Plot& p) { return p.y; });
    add("L", L, [](const Plot& p) { return p.l; });
    add("YL", Y * L, [L](const Plot& p) { return (p.y - 1) * L + p.l; });
    add("GY", G * Y, [Y](const Plot& p) { return (p.g - 1) * Y + p.y; });
    add("GL", G * L, [L](const Plot& p) { return (p.g - 1) * L + p.l; });
    if (t.block_factor) add("GYL", G * Y * L, [Y, L](const Plot& p) { return ((p.g - 1) * Y + p.y - 1) * L + p.l; });
  }
  if (t.block_factor)
    add("B", Y * L * t.blocks, [L, &t](const Plot& p) { return ((p.y - 1) * L + p.l - 1) * t.blocks + p.b; });
  return f;
}

std::string design_text(const TrialFixture& t) {
  const int N = static_cast<int>(t.plots.size());
  const std::vector<Factor> f = random_factors(t);
  const int R = static_cast<int>(f.size());
  int C = 0, M = 0;
  for (const Factor& x : f) C += x.levels, M = std::max(M, x.levels);
  const int E = t.fixed_genotype ? t.G : 1;
  std::vector<std::vector<int>> fixed(static_cast<std::size_t>(E));
  for (int o = 1; o <= N; ++o) fixed[static_cast<std::size_t>(t.fixed_genotype ? t.plots[o - 1].g - 1 : 0)].push_back(o);
  std::string s = values({4, static_cast<int>(t.trait_names.size())});
  s += values({N, E, R, C, M, R + 1, 1, t.block_factor ? 1 : 0});
  for (int e = 1; e <= E; ++e) s += values({e, static_cast<int>(fixed[e - 1].size())});
  std::vector<int> priors;
  for (const Factor& x : f) priors.push_back(x.levels), priors.push_back(1);
  priors.push_back(1);
  s += values(priors);
  std::vector<int> counts;
  for (int e = 1; e <= E; ++e) counts.push_back(e), counts.push_back(static_cast<int>(fixed[e - 1].size()));
  s += values(counts);
  std::vector<std::vector<std::vector<int>>> columns;
  std::vector<int> column_counts;
  for (const Factor& x : f) {
    std::vector<std::vector<int>> c(static_cast<std::size_t>(x.levels));
    for (int o = 1; o <= N; ++o) c[static_cast<std::size_t>(x.level_of[o - 1] - 1)].push_back(o);
    for (const auto& obs : c) column_counts.push_back(static_cast<int>(obs.size()));
    columns.push_back(std::move(c));
  }
  s += values(column_counts);
  for (const auto& obs : fixed) s += values(obs);
  for (const auto& c : columns)
    for (const auto& obs : c) {
      for (int o : obs) s += std::to_string(o) + ",1,";
      s += "\n";
    }
  s += values({t.G, t.Y, t.L});
  auto pairs = [&](int a_levels, int b_levels) {
    std::vector<int> v{a_levels * b_levels};
    for (int a = 1; a <= a_levels; ++a)
      for (int b = 1; b <= b_levels; ++b) v.push_back(a), v.push_back(b);
    s += values(v);
  };
  if (t.Y > 1) {
    if (t.L > 1) pairs(t.Y, t.L);
    pairs(t.G, t.Y);
  }
  if (t.L > 1) pairs(t.G, t.L);
  if (t.Y > 1 && t.L > 1) {
    std::vector<int> v{t.G * t.Y * t.L};
    for (int g = 1; g <= t.G; ++g)
      for (int y = 1; y <= t.Y; ++y)
        for (int l = 1; l <= t.L; ++l) v.push_back(g), v.push_back(y), v.push_back(l);
    s += values(v);
  }
  return s;
}

std::string fixed_design_text(const TrialFixture& t) {
  const int N = static_cast<int>(t.plots.size());
  const std::vector<Factor> f = random_factors(t);  // t.fixed_genotype: no G factor
  const int R = static_cast<int>(f.size());
  int C = 0, M = 0;
  for (const Factor& x : f) C += x.levels, M = std::max(M, x.levels);
  std::vector<std::vector<int>> fixed(static_cast<std::size_t>(t.G));
  for (int o = 1; o <= N; ++o) fixed[static_cast<std::size_t>(t.plots[o - 1].g - 1)].push_back(o);
  std::string s = values({static_cast<int>(t.trait_names.size()), 1, t.Y, t.L});
  s += values({N, t.G, R, C, M, R + 1, 1, t.block_factor ? 1 : 0});
  std::vector<int> skipped;
  for (int g = 1; g <= t.G; ++g) skipped.push_back(g);
  s += values(skipped);
  std::vector<int> years;
  for (int y = 1; y <= t.Y; ++y) years.push_back(y);
  s += values(years);
  s += values({t.G});
  std::vector<int> priors;
  for (const Factor& x : f) priors.push_back(x.levels), priors.push_back(1);
  s += values(priors);
  s += values({1});
  std::vector<int> counts;
  for (const auto& obs : fixed) counts.push_back(static_cast<int>(obs.size()));
  s += values(counts);
  std::vector<std::vector<int>> columns;
  counts.clear();
  for (const Factor& x : f) {
    std::vector<std::vector<int>> c(static_cast<std::size_t>(x.levels));
    for (int o = 1; o <= N; ++o) c[static_cast<std::size_t>(x.level_of[o - 1] - 1)].push_back(o);
    for (auto& obs : c) counts.push_back(static_cast<int>(obs.size())), columns.push_back(std::move(obs));
  }
  s += values(counts);
  for (const auto& obs : fixed) s += values(obs);
  for (const auto& obs : columns) s += values(obs);
  std::vector<int> variety;
  for (const Plot& p : t.plots) variety.push_back(p.g);
  s += values(variety);
  return s;
}

std::string trait_file_bytes(const TrialFixture& t) {
  std::string bytes;
  for (std::size_t k = 0; k < t.trait_names.size(); ++k) {
    std::vector<float> v(t.plots.size() + 1, 0.0f);
    for (std::size_t o = 0; o < t.plots.size(); ++o) v[o + 1] = static_cast<float>(t.plots[o].traits[k]);
    bytes.append(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(float));
  }
  return bytes;
}

std::string data_text(const TrialFixture& t) {
  std::string s = "Year Location Block Variety";
  for (const std::string& name : t.trait_names) s += " " + name;
  s += "\n";
  char buffer[64];
  for (const Plot& p : t.plots) {
    s += std::to_string(p.y) + " " + std::to_string(p.l) + " " + std::to_string(p.b) + " " + std::to_string(p.g);
    for (double v : p.traits) {
      std::snprintf(buffer, sizeof buffer, " %.4f", v);
      s += buffer;
    }
    s += "\n";
  }
  return s;
}

TrialFixture simulated_trial(int G, int Y, int L, int blocks, bool block_factor, bool fixed_genotype, int traits,
                             unsigned seed) {
  TrialFixture t;
  t.G = G, t.Y = Y, t.L = L, t.blocks = blocks, t.block_factor = block_factor, t.fixed_genotype = fixed_genotype;
  for (int i = 1; i <= traits; ++i) t.trait_names.push_back("Trait" + std::to_string(i));
  for (int y = 1; y <= Y; ++y)
    for (int l = 1; l <= L; ++l)
      for (int b = 1; b <= blocks; ++b)
        for (int g = 1; g <= G; ++g) t.plots.push_back(Plot{g, y, l, b, {}});
  std::mt19937 rng(seed);
  std::normal_distribution<double> z(0.0, 1.0);
  const std::vector<Factor> f = random_factors(t);
  for (int k = 0; k < traits; ++k) {
    std::vector<std::vector<double>> effects;
    for (std::size_t i = 0; i < f.size(); ++i) {
      std::vector<double> e(static_cast<std::size_t>(f[i].levels));
      const double sd = 1.0 + static_cast<double>((i + k) % 3);
      for (double& x : e) x = sd * z(rng);
      effects.push_back(std::move(e));
    }
    for (std::size_t o = 0; o < t.plots.size(); ++o) {
      double v = 50.0 + 2.0 * t.plots[o].g + z(rng);
      for (std::size_t i = 0; i < f.size(); ++i) v += effects[i][static_cast<std::size_t>(f[i].level_of[o] - 1)];
      t.plots[o].traits.push_back(v);
    }
  }
  return t;
}

}  // namespace verdane::trialtest
