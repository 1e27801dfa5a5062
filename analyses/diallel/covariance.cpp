#include "analyses/diallel/covariance.h"

#include <algorithm>
#include <cmath>

#include "analyses/common/jackknife.h"
#include "analyses/diallel/texts.h"

namespace verdane::diallel {

using analysis::Tail;
using analysis::TTest;

CovarianceSums make_covariance_sums(const Layout& l) {
  CovarianceSums s;
  const std::size_t size = static_cast<std::size_t>(l.m) + 3;
  for (std::vector<double>* v : {&s.Za, &s.Zc, &s.Zb, &s.Aa, &s.Ac, &s.Ab, &s.Qc, &s.R1, &s.R2}) v->assign(size, 0.0);
  return s;
}

double correlation(double c, double a, double b) {
  if (!(a > 1e-10) || !(b > 1e-10)) return 0.0;
  double r = c / std::sqrt(a) / std::sqrt(b);
  if (r > 1.0) r = 1.0;
  if (r < -1.0) r = -1.0;
  return r;
}

void rescale_cov_estimates(CovarianceSums& s, const Layout& l, const std::vector<float>& Va,
                           const std::vector<float>& Cv, const std::vector<float>& Vb, int n) {
  const int m = l.m;
  const std::size_t um = static_cast<std::size_t>(m);
  double ta = 0.0, tc = 0.0, tb = 0.0;
  for (int i = 1; i <= m; ++i) {
    const std::size_t ui = static_cast<std::size_t>(i);
    const double w = static_cast<double>(n) * l.c[ui];
    s.Za[ui] = w * Va[ui];
    s.Zc[ui] = w * Cv[ui];
    s.Zb[ui] = w * Vb[ui];
    ta += s.Za[ui];
    tc += s.Zc[ui];
    tb += s.Zb[ui];
  }
  s.Za[um + 2] = ta;
  s.Zc[um + 2] = tc;
  s.Zb[um + 2] = tb;
  // The genotypic total leaves out the residual component on the same scale as the others.
  s.Za[um + 1] = ta - s.Za[um];
  s.Zc[um + 1] = tc - s.Zc[um];
  s.Zb[um + 1] = tb - s.Zb[um];
}

void jackknife_accumulate_cov(CovarianceSums& s, const Layout& l, const std::vector<float>& Va,
                              const std::vector<float>& Cv, const std::vector<float>& Vb, int k) {
  const int m = l.m;
  const std::size_t um = static_cast<std::size_t>(m);
  double sa = 0.0, sc = 0.0, sb = 0.0;
  double ea_m = 0.0, ec_m = 0.0, eb_m = 0.0;
  for (int i = 1; i <= m; ++i) {
    const std::size_t ui = static_cast<std::size_t>(i);
    const double w = static_cast<double>(k) * l.c[ui];
    double ea = s.Za[ui] - w * Va[ui];
    double eb = s.Zb[ui] - w * Vb[ui];
    const double ec = s.Zc[ui] - w * Cv[ui];
    if (!(ea > 0.0)) ea = 0.0;
    if (!(eb > 0.0)) eb = 0.0;
    s.Aa[ui] += ea;
    s.Ab[ui] += eb;
    s.Ac[ui] += ec;
    s.Qc[ui] += ec * ec;
    const double r = correlation(ec, ea, eb);
    s.R1[ui] += r;
    s.R2[ui] += r * r;
    sa += ea;
    sb += eb;
    sc += ec;
    if (i == m) {
      ea_m = ea;
      eb_m = eb;
      ec_m = ec;
    }
  }
  auto add_total = [&](std::size_t slot, double a, double c, double b) {
    s.Ac[slot] += c;
    s.Qc[slot] += c * c;
    s.Aa[slot] += a;
    s.Ab[slot] += b;
    const double r = correlation(c, a, b);
    s.R1[slot] += r;
    s.R2[slot] += r * r;
  };
  add_total(um + 2, sa, sc, sb);
  // Genotypic total: the totals without the residual's own pseudo-values.
  add_total(um + 1, sa - ea_m, sc - ec_m, sb - eb_m);
}

void write_covariance_report(DiallelRun& run, CovarianceSums& s, int a, int b, int n) {
  const Layout& l = run.layout;
  const int m = l.m;
  const std::size_t um = static_cast<std::size_t>(m);
  const int df = n - 1;
  run.out(std::string(run.tr(texts::pair_heading)).c_str(), run.trait_names[static_cast<std::size_t>(a)].c_str(),
          run.trait_names[static_cast<std::size_t>(b)].c_str());
  run.out_text(texts::cov_header);
  double Tc = 0.0, Ta = 0.0, Tb = 0.0;
  for (int i = 1; i <= m; ++i) {
    const std::size_t ui = static_cast<std::size_t>(i);
    if (l.c[ui] == 0.0f) continue;
    const double cov = s.Zc[ui] / n;
    const double va = std::max(0.0, s.Za[ui] / n);
    const double vb = std::max(0.0, s.Zb[ui] / n);
    const double var = analysis::scaled_jackknife_variance(cov, s.Ac[ui], s.Qc[ui], n);
    const TTest test = analysis::t_test(cov, var, df, Tail::two);
    s.Ac[ui] = cov;
    s.Aa[ui] = va;
    s.Ab[ui] = vb;
    Tc += cov;
    Ta += va;
    Tb += vb;
    run.test_line(texts::cov_line, texts::cov_line_untestable, test, l.label(i, run.language).c_str(), cov);
  }
  run.out_text(texts::cov_total_header);
  for (int number = 2; number >= 1; --number) {
    const std::size_t slot = um + static_cast<std::size_t>(number);
    const double var = analysis::scaled_jackknife_variance(s.Zc[slot] / n, s.Ac[slot], s.Qc[slot], n);
    double value;
    if (number == 2) {
      value = Tc;
      s.Aa[slot] = Ta;
      s.Ab[slot] = Tb;
    } else {
      value = Tc - s.Ac[um];
      s.Aa[slot] = Ta - s.Za[um] / n;
      s.Ab[slot] = Tb - s.Zb[um] / n;
    }
    const TTest test = analysis::t_test(value, var, df, Tail::two);
    s.Ac[slot] = value;
    run.test_line(texts::cov_total_line, texts::cov_total_line_untestable, test, number, value);
  }

  auto correlation_test = [&](std::size_t slot, double& r) {
    if (s.Aa[slot] <= 1e-10 || s.Ab[slot] <= 1e-10) {
      r = 0.0;
      return analysis::untested(df);
    }
    const double estimate = s.Ac[slot] / std::sqrt(s.Aa[slot]) / std::sqrt(s.Ab[slot]);
    // The printed estimate and its test are clipped to -1..1; the S.E. is scaled by the estimate
    // as computed.
    r = std::clamp(estimate, -1.0, 1.0);
    if (r == 0.0) return analysis::untested(df);
    const double var = analysis::scaled_jackknife_variance(estimate, s.R1[slot], s.R2[slot], n);
    return analysis::t_test(r, var, df, Tail::two);
  };
  run.out_text(texts::cor_header);
  for (int i = 1; i <= m; ++i) {
    const std::size_t ui = static_cast<std::size_t>(i);
    if (l.c[ui] == 0.0f) continue;
    double r = 0.0;
    const TTest test = correlation_test(ui, r);
    run.test_line(texts::cor_line, texts::cor_line_untestable, test, l.label(i, run.language).c_str(), r);
  }
  run.out_text(texts::cor_total_header);
  for (int number = 2; number >= 1; --number) {
    double r = 0.0;
    const TTest test = correlation_test(um + static_cast<std::size_t>(number), r);
    run.test_line(texts::cor_total_line, texts::cor_total_line_untestable, test, number, r);
  }
}

}  // namespace verdane::diallel
