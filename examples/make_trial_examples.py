#!/usr/bin/env python3
"""Writes the synthetic regional-trial, cluster and QTL example data sets of Verdane (fixed seed).

examples/trial.txt    Treat layout "Var Year Loca Trt Blk Yield Height": 4 varieties, 2 years,
                      2 locations, 2 treatments, 2 blocks, 2 traits (64 records).
examples/cluster.txt  cluster layout "Var Year Loca Blk Yield Height": 5 varieties, 2 years,
                      3 locations, 2 blocks, 2 traits (60 records).
examples/qtl.txt      QTL layout "Env Blk Geno Yield Height ;": 2 environments, 2 blocks,
                      12 genotypes, 2 traits, a few missing values written "." (48 records).

The traits are sums of normal effects with the variance components given below (variety or
genotype G, its interactions with the environment factors, blocks and residual), so analyses of
these files should find components of about these sizes.

Usage: python3 examples/make_trial_examples.py [output directory]   (default: this script's directory)
"""

import os
import random
import sys

SEED = 20261214

TRIAL = {"Yield": {"G": 4.0, "T": 2.0, "GT": 0.5, "Y": 3.0, "L": 2.0, "GE": 1.0, "B": 0.3, "e": 1.0, "mean": 60.0},
         "Height": {"G": 9.0, "T": 1.0, "GT": 1.0, "Y": 4.0, "L": 3.0, "GE": 2.0, "B": 0.5, "e": 2.0, "mean": 110.0}}
CLUSTER = {"Yield": {"G": 5.0, "Y": 2.0, "L": 3.0, "GE": 1.0, "B": 0.2, "e": 1.0, "mean": 50.0},
           "Height": {"G": 8.0, "Y": 3.0, "L": 2.0, "GE": 1.5, "B": 0.4, "e": 2.0, "mean": 100.0}}
QTL = {"Yield": {"G": 3.0, "E": 2.0, "GE": 0.8, "B": 0.2, "e": 1.0, "mean": 40.0},
       "Height": {"G": 6.0, "E": 1.0, "GE": 1.2, "B": 0.3, "e": 1.5, "mean": 90.0}}


def draw(rng, variance):
    return rng.gauss(0.0, variance ** 0.5)


def effects(rng, variance, keys):
    return {k: draw(rng, variance) for k in keys}


def trial(rng):
    V, Y, L, T, B = 4, 2, 2, 2, 2
    eff = {}
    for name, c in TRIAL.items():
        eff[name] = {
            "G": effects(rng, c["G"], range(1, V + 1)), "T": effects(rng, c["T"], range(1, T + 1)),
            "GT": effects(rng, c["GT"], [(v, t) for v in range(1, V + 1) for t in range(1, T + 1)]),
            "Y": effects(rng, c["Y"], range(1, Y + 1)), "L": effects(rng, c["L"], range(1, L + 1)),
            "GE": effects(rng, c["GE"], [(v, y, l) for v in range(1, V + 1) for y in range(1, Y + 1)
                                         for l in range(1, L + 1)]),
            "B": effects(rng, c["B"], [(y, l, b) for y in range(1, Y + 1) for l in range(1, L + 1)
                                       for b in range(1, B + 1)]),
        }
    lines = ["Var Year Loca Trt Blk Yield Height"]
    for v in range(1, V + 1):
        for y in range(1, Y + 1):
            for l in range(1, L + 1):
                for t in range(1, T + 1):
                    for b in range(1, B + 1):
                        values = []
                        for name, c in TRIAL.items():
                            e = eff[name]
                            values.append(c["mean"] + e["G"][v] + e["T"][t] + e["GT"][(v, t)] + e["Y"][y] +
                                          e["L"][l] + e["GE"][(v, y, l)] + e["B"][(y, l, b)] + draw(rng, c["e"]))
                        lines.append("%d %d %d %d %d %.2f %.2f" % ((v, y, l, t, b) + tuple(values)))
    return lines


def cluster(rng):
    V, Y, L, B = 5, 2, 3, 2
    eff = {}
    for name, c in CLUSTER.items():
        eff[name] = {
            "G": effects(rng, c["G"], range(1, V + 1)), "Y": effects(rng, c["Y"], range(1, Y + 1)),
            "L": effects(rng, c["L"], range(1, L + 1)),
            "GE": effects(rng, c["GE"], [(v, y, l) for v in range(1, V + 1) for y in range(1, Y + 1)
                                         for l in range(1, L + 1)]),
            "B": effects(rng, c["B"], [(y, l, b) for y in range(1, Y + 1) for l in range(1, L + 1)
                                       for b in range(1, B + 1)]),
        }
    lines = ["Var Year Loca Blk Yield Height"]
    for v in range(1, V + 1):
        for y in range(1, Y + 1):
            for l in range(1, L + 1):
                for b in range(1, B + 1):
                    values = []
                    for name, c in CLUSTER.items():
                        e = eff[name]
                        values.append(c["mean"] + e["G"][v] + e["Y"][y] + e["L"][l] + e["GE"][(v, y, l)] +
                                      e["B"][(y, l, b)] + draw(rng, c["e"]))
                    lines.append("%d %d %d %d %.2f %.2f" % ((v, y, l, b) + tuple(values)))
    return lines


def qtl(rng):
    E, B, G = 2, 2, 12
    eff = {}
    for name, c in QTL.items():
        eff[name] = {
            "G": effects(rng, c["G"], range(1, G + 1)), "E": effects(rng, c["E"], range(1, E + 1)),
            "GE": effects(rng, c["GE"], [(g, e) for g in range(1, G + 1) for e in range(1, E + 1)]),
            "B": effects(rng, c["B"], [(e, b) for e in range(1, E + 1) for b in range(1, B + 1)]),
        }
    lines = ["Env Blk Geno Yield Height ;"]
    for e in range(1, E + 1):
        for b in range(1, B + 1):
            for g in range(1, G + 1):
                fields = []
                for name, c in QTL.items():
                    x = eff[name]
                    value = c["mean"] + x["G"][g] + x["E"][e] + x["GE"][(g, e)] + x["B"][(e, b)] + draw(rng, c["e"])
                    fields.append("." if rng.random() < 0.03 else "%.2f" % value)
                lines.append("%d %d %d %s %s ;" % (e, b, g, fields[0], fields[1]))
    return lines


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    rng = random.Random(SEED)
    for name, make in (("trial.txt", trial), ("cluster.txt", cluster), ("qtl.txt", qtl)):
        with open(os.path.join(out_dir, name), "w", newline="\n") as f:
            f.write("\n".join(make(rng)) + "\n")


if __name__ == "__main__":
    main()
