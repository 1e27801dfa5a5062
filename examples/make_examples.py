#!/usr/bin/env python3
"""Writes the synthetic example data sets of Verdane (fixed seed, known variance components).

examples/diallel.txt  agronomy diallel: 4 parents, their F1s and reciprocal crosses (generation
                      code 1), 2 environments, 3 blocks, 2 traits.
examples/animal.txt   animal data with a sex column (6 leading integer fields): 3 parents, F1s,
                      reciprocals and F2s, 2 environments, 2 blocks, both sexes, 2 traits.

The traits follow the additive-dominance model with environment interactions and block effects
(animal: with sex-linked and maternal effects as well). Each effect is drawn from a normal
distribution with the variance component given below, so an analysis of these files should find
components of about these sizes (the data sets are small: expect wide standard errors).

Usage: python3 examples/make_examples.py [output directory]   (default: the directory of this script)
"""

import os
import random
import sys

SEED = 20261213

# Variance components of the simulation, per trait.
DIALLEL_COMPONENTS = {
    "Yield": {"A": 4.0, "D": 2.0, "AE": 1.0, "DE": 0.5, "B": 0.3, "e": 1.5, "mean": [50.0, 55.0]},
    "Height": {"A": 9.0, "D": 1.0, "AE": 2.0, "DE": 1.0, "B": 0.5, "e": 3.0, "mean": [120.0, 112.0]},
}
ANIMAL_COMPONENTS = {
    "Weight": {"A": 3.0, "D": 1.0, "S": 1.5, "M": 1.0, "AE": 0.5, "DE": 0.5, "B": 0.2, "e": 1.0,
               "mean": [30.0, 33.0]},
    "Fat": {"A": 0.4, "D": 0.2, "S": 0.3, "M": 0.2, "AE": 0.1, "DE": 0.1, "B": 0.05, "e": 0.3,
            "mean": [4.0, 4.5]},
}


def draw(rng, variance):
    return rng.gauss(0.0, variance ** 0.5)


def pair(f, m):
    return (min(f, m), max(f, m))


def diallel_records():
    parents = range(1, 5)
    rows = []
    for env in (1, 2):
        for block in (1, 2, 3):
            for f in parents:
                for m in parents:
                    rows.append((env, f, m, 0 if f == m else 1, block))
    return rows


def animal_records():
    parents = range(1, 4)
    rows = []
    for env in (1, 2):
        for block in (1, 2):
            for f in parents:
                for m in parents:
                    codes = [0] if f == m else [1, 2]
                    for code in codes:
                        for sex in (1, 2):
                            rows.append((env, f, m, code, block, sex))
    return rows


def simulate(rng, records, components, animal):
    effects = {}

    def effect(key, variance):
        if key not in effects:
            effects[key] = draw(rng, variance)
        return effects[key]

    values = []
    for rec in records:
        env, f, m, code, block = rec[:5]
        c = components
        y = c["mean"][env - 1]
        if f == m:
            y += 2 * effect(("A", f), c["A"]) + effect(("D", f, f), c["D"])
            y += 2 * effect(("AE", f, env), c["AE"]) + effect(("DE", f, f, env), c["DE"])
        else:
            y += effect(("A", f), c["A"]) + effect(("A", m), c["A"])
            y += effect(("AE", f, env), c["AE"]) + effect(("AE", m, env), c["AE"])
            dom = 0.5 if code == 2 else 1.0
            y += dom * (effect(("D",) + pair(f, m), c["D"]) + effect(("DE",) + pair(f, m) + (env,), c["DE"]))
        if animal:
            sex = rec[5]
            # Sex-linked: the sex-1 offspring take the mother's, sex-2 half of each parent's.
            if sex == 1:
                y += effect(("S1", f), c["S"])
            else:
                y += 0.5 * (effect(("S2", f), c["S"]) + effect(("S2", m), c["S"]))
            y += effect(("M", f), c["M"])
        y += effect(("B", env, block), c["B"])
        y += draw(rng, c["e"])
        values.append(y)
    return values


def write(path, header, records, traits):
    with open(path, "w", newline="\n") as out:
        out.write("  ".join(header) + "\n")
        for i, rec in enumerate(records):
            fields = [str(v) for v in rec] + ["%.3f" % t[i] for t in traits]
            out.write("  ".join(fields) + "\n")


def main():
    directory = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    rng = random.Random(SEED)

    records = diallel_records()
    traits = [simulate(rng, records, DIALLEL_COMPONENTS[name], False) for name in DIALLEL_COMPONENTS]
    write(os.path.join(directory, "diallel.txt"), ["Env", "Female", "Male", "Generation", "Block"] +
          list(DIALLEL_COMPONENTS), records, traits)

    records = animal_records()
    traits = [simulate(rng, records, ANIMAL_COMPONENTS[name], True) for name in ANIMAL_COMPONENTS]
    write(os.path.join(directory, "animal.txt"), ["Env", "Dam", "Sire", "Generation", "Block", "Sex"] +
          list(ANIMAL_COMPONENTS), records, traits)


if __name__ == "__main__":
    main()
