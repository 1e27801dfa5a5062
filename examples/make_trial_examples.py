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


def simulate(rng, spec, rows, missing=0.0):
    """rows: (codes, {effect: level}) per record. Draws every effect level once per trait, then the
    records' values: mean + the effects of their levels + a residual ("." with probability missing)."""
    levels = {}
    for _, keys in rows:
        for effect, level in keys.items():
            levels.setdefault(effect, [])
            if level not in levels[effect]:
                levels[effect].append(level)
    effects = {trait: {e: {l: draw(rng, c[e]) for l in ls} for e, ls in levels.items()} for trait, c in spec.items()}
    out = []
    for codes, keys in rows:
        fields = [str(c) for c in codes]
        for trait, c in spec.items():
            value = c["mean"] + sum(effects[trait][e][l] for e, l in keys.items()) + draw(rng, c["e"])
            fields.append("." if missing and rng.random() < missing else "%.2f" % value)
        out.append(fields)
    return out


def grid(*ranges):
    if not ranges:
        yield ()
        return
    for first in range(1, ranges[0] + 1):
        for rest in grid(*ranges[1:]):
            yield (first,) + rest


def trial(rng):
    rows = [((v, y, l, t, b), {"G": v, "T": t, "GT": (v, t), "Y": y, "L": l, "GE": (v, y, l), "B": (y, l, b)})
            for v, y, l, t, b in grid(4, 2, 2, 2, 2)]
    return ["Var Year Loca Trt Blk Yield Height"] + [" ".join(f) for f in simulate(rng, TRIAL, rows)]


def cluster(rng):
    rows = [((v, y, l, b), {"G": v, "Y": y, "L": l, "GE": (v, y, l), "B": (y, l, b)})
            for v, y, l, b in grid(5, 2, 3, 2)]
    return ["Var Year Loca Blk Yield Height"] + [" ".join(f) for f in simulate(rng, CLUSTER, rows)]


def qtl(rng):
    rows = [((e, b, g), {"G": g, "E": e, "GE": (g, e), "B": (e, b)}) for e, b, g in grid(2, 2, 12)]
    return ["Env Blk Geno Yield Height ;"] + [" ".join(f) + " ;" for f in simulate(rng, QTL, rows, missing=0.03)]


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    rng = random.Random(SEED)
    for name, make in (("trial.txt", trial), ("cluster.txt", cluster), ("qtl.txt", qtl)):
        with open(os.path.join(out_dir, name), "w", newline="\n") as f:
            f.write("\n".join(make(rng)) + "\n")


if __name__ == "__main__":
    main()
