#include "analyses/seed/variance.h"

#include <algorithm>
#include <cmath>

#include "analyses/seed/texts.h"

namespace verdane::seed {

using analysis::PseudoSum;
using analysis::Tail;
using analysis::TTest;

namespace {

int predicted_columns(const SeedComponents& c) { return c.colEnd[static_cast<std::size_t>(c.g)]; }

float at(const std::vector<float>& v, int i) {
  return i >= 0 && i < static_cast<int>(v.size()) ? v[static_cast<std::size_t>(i)] : 0.0f;
}

int general_factors(const SeedComponents& c) { return c.E == 1 ? c.g : c.g / 2; }

// Factor i is reported together with factor i - 1 (a dominance factor after its additive one).
bool combined_with_previous(const SeedComponents& c, int i) {
  return i > 1 && i != general_factors(c) + 1 && c.L[static_cast<std::size_t>(i - 1)] < c.L[static_cast<std::size_t>(i)];
}

// A test with a positive, finite jackknife variance; anything else is not testable.
TTest seed_test(double value, double variance, int df, Tail tail) {
  if (!(variance > 0.0) || !std::isfinite(variance)) return TTest{};
  return analysis::t_test(value, variance, df, tail);
}

}  // namespace

SeedVarianceSums make_seed_variance_sums(const SeedComponents& c) {
  SeedVarianceSums s;
  const std::size_t m = static_cast<std::size_t>(c.m), g = static_cast<std::size_t>(c.g);
  const std::size_t cols = static_cast<std::size_t>(predicted_columns(c));
  s.W.assign(m + 1, 0.0f);
  s.Pw.assign(cols + 1, 0.0f);
  s.S.assign(m + g + 1, PseudoSum{});
  s.contributing.assign(m + g + 1, 0);
  s.SP.assign(cols + 1, PseudoSum{});
  return s;
}

std::vector<double> seed_heritabilities(const SeedComponents& c, const std::vector<double>& est, double v) {
  std::vector<double> h(static_cast<std::size_t>(c.g) + 1, 0.0);
  for (int i = 1; i <= c.g; ++i) {
    h[static_cast<std::size_t>(i)] = est[static_cast<std::size_t>(i)] / v;
    if (combined_with_previous(c, i)) h[static_cast<std::size_t>(i)] += est[static_cast<std::size_t>(i - 1)] / v;
  }
  for (int j = c.F + 1; j < c.m; ++j) {
    const auto [a, b] = c.pair_of(j);
    h[static_cast<std::size_t>(a)] += est[static_cast<std::size_t>(j)] / v;
    h[static_cast<std::size_t>(b)] += est[static_cast<std::size_t>(j)] / v;
  }
  return h;
}

void rescale_seed_var(SeedVarianceSums& s, const SeedComponents& c, const std::vector<float>& t,
                      const std::vector<float>& p, int n, bool keep_negatives) {
  const float nf = static_cast<float>(n);
  for (int i = 1; i <= c.m; ++i) {
    float w = nf * t[static_cast<std::size_t>(i)] * c.s[static_cast<std::size_t>(i)];
    if (!keep_negatives && (i <= c.F || i == c.m) && w < 0.0f) w = 0.0f;
    if (c.is_covariance(i)) {
      const auto [a, b] = c.pair_of(i);
      if (t[static_cast<std::size_t>(a)] == 0.0f || t[static_cast<std::size_t>(b)] == 0.0f) w = 0.0f;
    }
    s.W[static_cast<std::size_t>(i)] = w;
  }
  for (int j = 1; j <= predicted_columns(c); ++j) s.Pw[static_cast<std::size_t>(j)] = nf * at(p, j);
}

void accumulate_seed_var(SeedVarianceSums& s, const SeedComponents& c, const std::vector<float>& t,
                         const std::vector<float>& p, int k, bool keep_negatives) {
  const float kf = static_cast<float>(k);
  std::vector<double> pseudo(static_cast<std::size_t>(c.m) + 1, 0.0);
  double v = 0.0;
  for (int j = 1; j <= c.m; ++j) {
    float b = s.W[static_cast<std::size_t>(j)] - kf * t[static_cast<std::size_t>(j)] * c.s[static_cast<std::size_t>(j)];
    if (!keep_negatives && (j <= c.F || j == c.m) && b < 0.0f) b = 0.0f;
    // The raw-data form sums a covariance's pseudo-value before its zero rule, the cell form after.
    if (!keep_negatives) s.S[static_cast<std::size_t>(j)].add(b);
    if (c.is_covariance(j)) {
      const auto [a, bb] = c.pair_of(j);
      if (pseudo[static_cast<std::size_t>(a)] == 0.0 || pseudo[static_cast<std::size_t>(bb)] == 0.0) b = 0.0f;
      v += b;
    }
    if (keep_negatives) s.S[static_cast<std::size_t>(j)].add(b);
    ++s.contributing[static_cast<std::size_t>(j)];
    pseudo[static_cast<std::size_t>(j)] = b;
    v += b;
  }
  s.S[0].add(v);
  ++s.contributing[0];
  // A sample without a positive phenotypic pseudo-value has no heritability; it is left out of
  // the heritabilities' means and variances.
  if (v > 0.0) {
    const std::vector<double> h = seed_heritabilities(c, pseudo, v);
    for (int i = 1; i <= c.g; ++i) {
      s.S[static_cast<std::size_t>(c.m + i)].add(h[static_cast<std::size_t>(i)]);
      ++s.contributing[static_cast<std::size_t>(c.m + i)];
    }
  }
  for (int j = 1; j <= predicted_columns(c); ++j)
    s.SP[static_cast<std::size_t>(j)].add(s.Pw[static_cast<std::size_t>(j)] - kf * at(p, j));
}

void write_seed_variance_report(SeedRun& run, const SeedVarianceSums& s, int n, int t) {
  const SeedComponents& c = run.comp;
  const int m = c.m, df = n - 1;
  const int lang = run.language;
  const std::string& name = run.trait_names[static_cast<std::size_t>(t)];
  if (lang == 1)
    run.out(std::string(run.tr(texts::trait_heading)).c_str(), name.c_str());
  else
    run.out(std::string(run.tr(texts::trait_heading)).c_str(), t + 1, name.c_str());
  run.out_text(texts::var_comp_header);

  std::vector<double> printed(static_cast<std::size_t>(m) + 1, 0.0);
  double v = 0.0;
  for (int i = 1; i <= m; ++i) {
    const float si = c.s[static_cast<std::size_t>(i)];
    if (si == 0.0f) continue;
    const PseudoSum& sum = s.S[static_cast<std::size_t>(i)];
    float f = s.W[static_cast<std::size_t>(i)] / static_cast<float>(n);
    double var = analysis::scaled_jackknife_variance(f, sum.sum, sum.sumsq, n);
    if (f < 0.0f && i <= c.F) {
      f = 0.0f;
      var = 0.0;
    }
    const bool covariance = c.is_covariance(i);
    if (covariance) {
      const auto [a, b] = c.pair_of(i);
      if (printed[static_cast<std::size_t>(a)] == 0.0 || printed[static_cast<std::size_t>(b)] == 0.0) f = 0.0f;
      v += f;
    }
    printed[static_cast<std::size_t>(i)] = f;
    v += f;
    const TTest test = seed_test(f, var, df, covariance ? Tail::two : Tail::one);
    const std::string& label = c.label[static_cast<std::size_t>(i)].in(lang);
    if (test.testable)
      run.out("%s, %g, %g, %g, /%g, ", label.c_str(), static_cast<double>(f), test.se, test.p, static_cast<double>(si));
    else
      run.out("%s, %g, , , /%g, ", label.c_str(), static_cast<double>(f), static_cast<double>(si));
    run.line_mark(test);
  }
  run.out("\n");

  {
    const TTest test = seed_test(v, analysis::jackknife_variance(s.S[0].sum, s.S[0].sumsq, n), df, Tail::one);
    const std::string label(run.tr(texts::pheno_label));
    if (test.testable)
      run.out("%s, %g, %g, %g,", label.c_str(), v, test.se, test.p);
    else
      run.out("%s, %g, , ,", label.c_str(), v);
    run.line_mark(test);
  }

  if (v > 0.0) {
    run.out_text(texts::heritability_header);
    const std::vector<double> h = seed_heritabilities(c, printed, v);
    const int d = general_factors(c);
    for (int j = 1; j <= c.g; ++j) {
      const PseudoSum& sum = s.S[static_cast<std::size_t>(m + j)];
      const int count = s.contributing[static_cast<std::size_t>(m + j)];
      const TTest test =
          seed_test(h[static_cast<std::size_t>(j)], analysis::jackknife_variance(sum.sum, sum.sumsq, count), count - 1,
                    Tail::one);
      const bool general = j <= d;
      const std::string& here = c.short_name[static_cast<std::size_t>(j)];
      if (combined_with_previous(c, j))
        run.out(std::string(run.tr(general ? texts::general_broad : texts::interaction_broad)).c_str(),
                c.short_name[static_cast<std::size_t>(j - 1)].c_str(), here.c_str());
      else
        run.out(std::string(run.tr(general ? texts::general_narrow : texts::interaction_narrow)).c_str(), here.c_str());
      if (test.testable)
        run.out("%g, %g, %g, ", h[static_cast<std::size_t>(j)], test.se, test.p);
      else
        run.out("%g, , , ", h[static_cast<std::size_t>(j)]);
      run.line_mark(test);
    }
  }

  run.out_text(texts::predictor_header);
  int largest = 0;
  for (int f = 1; f <= c.F; ++f) largest = std::max(largest, c.L[static_cast<std::size_t>(f)]);
  const int L1 = c.L[1];
  for (int i = 1; i <= c.g; ++i) {
    run.out(std::string(run.tr(texts::random_effect)).c_str(), i, c.label[static_cast<std::size_t>(i)].in(lang).c_str());
    if (!(printed[static_cast<std::size_t>(i)] > 0.0)) {
      run.out_text(texts::no_significant_effects);
      continue;
    }
    const std::string& sn = c.short_name[static_cast<std::size_t>(i)];
    const int Li = c.L[static_cast<std::size_t>(i)];
    const bool interaction = c.E > 1 && i > c.g / 2;
    int H = 0;
    bool second = false;
    std::vector<int> env_count(static_cast<std::size_t>(L1) + 2, 0);
    for (int k = 1; k <= Li; ++k) {
      const int j = c.first_col(i) + k - 1;
      auto next_parent = [&] {
        ++H;
        if (H > L1 && L1 > 0) {
          H -= L1;
          second = true;
        }
      };
      if (interaction && Li == largest && k <= static_cast<int>(c.ge_entries.size())) {
        const auto& e = c.ge_entries[static_cast<std::size_t>(k - 1)];
        run.out("%s%d*%d in E%d, ", sn.c_str(), e[0], e[1], e[2]);
      } else if (interaction && Li != largest) {
        next_parent();
        const int env = H >= 0 && H < static_cast<int>(env_count.size()) ? ++env_count[static_cast<std::size_t>(H)] : 0;
        if (c.sex_linked && i == 8)
          run.out(second ? "%s%d for Sex2 in E%d, " : "%s%d for Sex1 in E%d, ", sn.c_str(), H, env);
        else
          run.out("%s%d in E%d, ", sn.c_str(), H, env);
      } else if (c.F >= 2 && Li == c.L[2] && k <= static_cast<int>(c.crosses.size())) {
        const auto& x = c.crosses[static_cast<std::size_t>(k - 1)];
        run.out("%s%d*%d, ", sn.c_str(), x.first, x.second);
      } else if (c.sex_linked && i == 3) {
        next_parent();
        run.out(second ? "%s%d for Sex2, " : "%s%d for Sex1, ", sn.c_str(), H);
      } else {
        run.out("%s%d, ", sn.c_str(), k);
      }
      const float P = s.Pw[static_cast<std::size_t>(j)] / static_cast<float>(n);
      const PseudoSum& sum = s.SP[static_cast<std::size_t>(j)];
      const TTest test = seed_test(P, analysis::scaled_jackknife_variance(P, sum.sum, sum.sumsq, n), df, Tail::two);
      if (test.testable)
        run.out("%f, %f, %.3g, ", static_cast<double>(P), test.se, test.p);
      else
        run.out("%f, , , ", static_cast<double>(P));
      run.line_mark(test);
    }
  }
}

}  // namespace verdane::seed
