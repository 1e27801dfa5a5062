/*
 * Works out jackknife tests from plain estimates: a pseudo-value function turns the whole-data and
 * sample estimates into one value per sample, jackknife_se reduces those to a standard error, and
 * t_test_p integrates the t density for the p-value. jackknife_line joins the last two steps and
 * needs at least two samples, since n - 1 is both a divisor and the degrees of freedom.
 */
#include "tests/common/jackknife.h"

#include <algorithm>
#include <cmath>

namespace verdane::test_support {

double t_upper_tail(int df, double t) {
  if (t < 0) return 1.0 - t_upper_tail(df, -t);
  const double nu = df;
  const double c = std::exp(std::lgamma((nu + 1) / 2) - std::lgamma(nu / 2)) / std::sqrt(nu * M_PI);
  auto density = [&](double x) { return c * std::pow(1 + x * x / nu, -(nu + 1) / 2); };
  // P(T > t) = 0.5 - integral_0^t density.
  const int steps = 20000;
  // Simpson's rule needs an even step count; odd points weigh 4, even inner points 2 and the two
  // ends 1.
  const double h = t / steps;
  double sum = density(0) + density(t);
  for (int i = 1; i < steps; ++i) sum += density(i * h) * (i % 2 ? 4 : 2);
  return 0.5 - sum * h / 3;
}

double t_test_p(double estimate, double se, int df, bool two_tailed) {
  const double t = estimate / se;
  return two_tailed ? 2.0 * t_upper_tail(df, std::fabs(t)) : t_upper_tail(df, t);
}

// A p exactly on a limit takes the stronger mark: 0.05 gives S*, not S+.
std::string mark_of(double p) { return p > 0.10 ? "NS" : p > 0.05 ? "S+" : p > 0.01 ? "S*" : "S**"; }

std::vector<double> pseudo_values(double whole, const std::vector<double>& samples) {
  const double n = static_cast<double>(samples.size());
  std::vector<double> pseudo;
  for (double s : samples) pseudo.push_back(n * whole - (n - 1) * s);
  return pseudo;
}

std::vector<double> ratio_pseudo_values(double N, double D, const std::vector<double>& Ns, const std::vector<double>& Ds) {
  const double n = static_cast<double>(Ns.size());
  const double R = N / D;
  std::vector<double> pseudo;
  for (std::size_t s = 0; s < Ns.size(); ++s) {
    // With N = 6, D = 3, N_s = 5 and D_s = 0 the expansion gives 2 - 1/3 + 2 = 3.67, where the
    // plain quotient would divide by zero.
    const double Rs = Ds[s] > 0 ? Ns[s] / Ds[s] : R + (Ns[s] - N) / D - R * (Ds[s] - D) / D;
    pseudo.push_back(n * R - (n - 1) * Rs);
  }
  return pseudo;
}

std::vector<double> correlation_pseudo_values(const CorrelationValues& whole,
                                              const std::vector<CorrelationValues>& samples) {
  const double n = static_cast<double>(samples.size());
  const double r = std::clamp(whole.c / std::sqrt(whole.a) / std::sqrt(whole.b), -1.0, 1.0);
  std::vector<double> pseudo;
  for (const CorrelationValues& s : samples) {
    double rs;
    if (s.a > 0 && s.b > 0)
      rs = s.c / std::sqrt(s.a) / std::sqrt(s.b);
    else
      rs = r + (s.c - whole.c) / std::sqrt(whole.a * whole.b) - r * ((s.a - whole.a) / (2 * whole.a) + (s.b - whole.b) / (2 * whole.b));
    // The clamp acts on r_s and not on the result, so a pseudo-value may leave -1..1: n = 10, r =
    // 0.9 and r_s = 0.5 give 4.5.
    pseudo.push_back(n * r - (n - 1) * std::clamp(rs, -1.0, 1.0));
  }
  return pseudo;
}

double jackknife_se(const std::vector<double>& pseudo) {
  const double n = static_cast<double>(pseudo.size());
  double mean = 0;
  for (double p : pseudo) mean += p / n;
  double squares = 0;
  for (double p : pseudo) squares += (p - mean) * (p - mean);
  return std::sqrt(squares / (n * (n - 1)));
}

JackknifeLine jackknife_line(double whole, const std::vector<double>& pseudo, bool two_tailed) {
  JackknifeLine line;
  line.estimate = whole;
  line.se = jackknife_se(pseudo);
  line.p = t_test_p(whole, line.se, static_cast<int>(pseudo.size()) - 1, two_tailed);
  return line;
}

}  // namespace verdane::test_support
