#!/usr/bin/env python3
"""Writes the synthetic seed example of Verdane (fixed seed, known variance components).

examples/seed.txt  seed traits: 3 parents (code 0), their F1 seeds and reciprocals (code 1), F2
                   seeds (code 2) and the backcross seeds: F1 plants pollinated by either parent
                   (codes 3 and 4) and either parent pollinated by the F1 (codes 5 and 6);
                   2 environments, 2 blocks, 2 traits.
examples/seed1.txt the same kinds of seeds in one environment with 3 blocks and 3 traits (seed
                   traits of a single trial, without interactions with environments).

The traits follow the seed model with embryo (Ao, Do), endosperm (Ae, De), cytoplasm (C) and
maternal (Am, Dm) effects, their interactions with environments and block effects. Each effect is
drawn from a normal distribution with the variance component given below, so an analysis of this
file should find components of about these sizes (the data set is small: expect wide standard
errors).

Usage: python3 examples/make_seed_examples.py [output directory]   (default: the directory of this script)
"""

import os
import random
import sys

from make_examples import draw, write

SEED = 20261214

# Variance components of the simulation, per trait; the interaction with environments of every
# genetic component has the variance "GE".
COMPONENTS = {
    "Weight": {"Ao": 2.0, "Do": 1.0, "Ae": 1.5, "De": 0.5, "C": 0.4, "Am": 1.0, "Dm": 0.5, "GE": 0.3,
               "B": 0.2, "e": 1.0, "mean": [25.0, 28.0]},
    "Oil": {"Ao": 0.8, "Do": 0.3, "Ae": 1.2, "De": 0.4, "C": 0.2, "Am": 0.5, "Dm": 0.2, "GE": 0.1,
            "B": 0.1, "e": 0.4, "mean": [35.0, 33.0]},
}

# The third trait of the one-environment example.
PROTEIN = {"Ao": 0.5, "Do": 0.4, "Ae": 0.6, "De": 0.3, "C": 0.3, "Am": 0.7, "Dm": 0.3, "GE": 0.0, "B": 0.1,
           "e": 0.5, "mean": [12.0]}

# Seed coefficients per generation code: additive (f, m), dominance (ff, mm, fm), the mother line.
COEFFICIENTS = {
    0: {"Ao": (2, 0), "Do": (1, 0, 0), "Ae": (3, 0), "De": (3, 0, 0), "C": "f", "Am": (2, 0), "Dm": (1, 0, 0)},
    1: {"Ao": (1, 1), "Do": (0, 0, 1), "Ae": (2, 1), "De": (1, 0, 2), "C": "f", "Am": (2, 0), "Dm": (1, 0, 0)},
    2: {"Ao": (1, 1), "Do": (.25, .25, .5), "Ae": (1.5, 1.5), "De": (1, 1, 1), "C": "f", "Am": (1, 1),
        "Dm": (0, 0, 1)},
    3: {"Ao": (1.5, .5), "Do": (.5, 0, .5), "Ae": (2, 1), "De": (1.5, .5, 1), "C": "f", "Am": (1, 1),
        "Dm": (0, 0, 1)},
    4: {"Ao": (.5, 1.5), "Do": (0, .5, .5), "Ae": (1, 2), "De": (.5, 1.5, 1), "C": "f", "Am": (1, 1),
        "Dm": (0, 0, 1)},
    5: {"Ao": (1.5, .5), "Do": (.5, 0, .5), "Ae": (2.5, .5), "De": (2, 0, 1), "C": "f", "Am": (2, 0),
        "Dm": (1, 0, 0)},
    6: {"Ao": (.5, 1.5), "Do": (0, .5, .5), "Ae": (.5, 2.5), "De": (0, 2, 1), "C": "m", "Am": (0, 2),
        "Dm": (0, 1, 0)},
}


def seed_records(environments=2, blocks=2):
    parents = range(1, 4)
    rows = []
    for env in range(1, environments + 1):
        for block in range(1, blocks + 1):
            for f in parents:
                for m in parents:
                    codes = [0] if f == m else [1, 2, 3, 4, 5, 6]
                    for code in codes:
                        rows.append((env, f, m, code, block))
    return rows


def simulate(rng, records, c):
    effects = {}

    def effect(key, variance):
        if key not in effects:
            effects[key] = draw(rng, variance)
        return effects[key]

    def level(kind, f, m, which):
        if kind == "additive":
            return (f, m)[which]
        return ((f, f), (m, m), (min(f, m), max(f, m)))[which]

    values = []
    for env, f, m, code, block in records:
        y = c["mean"][env - 1]
        for name, coefficients in COEFFICIENTS[code].items():
            if name == "C":
                parent = f if coefficients == "f" else m
                y += effect(("C", parent), c["C"]) + effect(("CE", parent, env), c["GE"])
                continue
            kind = "additive" if name.startswith("A") else "dominance"
            for which, x in enumerate(coefficients):
                if x:
                    lv = level(kind, f, m, which)
                    y += x * (effect((name, lv), c[name]) + effect((name + "E", lv, env), c["GE"]))
        y += effect(("B", env, block), c["B"])
        y += draw(rng, c["e"])
        values.append(y)
    return values


def main():
    directory = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    rng = random.Random(SEED)
    records = seed_records()
    traits = [simulate(rng, records, COMPONENTS[name]) for name in COMPONENTS]
    write(os.path.join(directory, "seed.txt"), ["Year", "Female", "Male", "Cross", "Block"] + list(COMPONENTS),
          records, traits)
    # One environment, three blocks, three traits; its own random stream, so seed.txt stays as it is.
    rng = random.Random(SEED + 1)
    records = seed_records(environments=1, blocks=3)
    one = dict(COMPONENTS, Protein=PROTEIN)
    traits = [simulate(rng, records, one[name]) for name in one]
    write(os.path.join(directory, "seed1.txt"), ["Year", "Female", "Male", "Cross", "Block"] + list(one), records,
          traits)


if __name__ == "__main__":
    main()
