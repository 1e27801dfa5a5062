#!/usr/bin/env python3
"""Writes the synthetic seed example of Verdane (fixed seed, known variance components).

examples/seed.txt  seed traits: 3 parents (code 0), their F1 seeds and reciprocals (code 1), F2
                   seeds (code 2) and the backcross seeds: F1 plants pollinated by either parent
                   (codes 3 and 4) and either parent pollinated by the F1 (codes 5 and 6);
                   2 environments, 2 blocks, 2 traits.
examples/seed1.txt the same kinds of seeds in one environment with 3 blocks and 3 traits (seed
                   traits of a single trial, without interactions with environments).
examples/seedagro.txt  the same records with two seed traits and two agronomic traits of the mother
                   plants (for the correlation of seed traits with agronomic traits).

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


def simulate(rng, records, c, effects=None):
    """Values of one seed trait; the effects drawn are kept in `effects` (a new dict when None)."""
    effects = {} if effects is None else effects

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


# Agronomic traits of the plant that bears the seeds (seedagro.txt): maternal additive and dominance
# effects, cytoplasm, their interactions with environments, blocks and error. The maternal effects
# of each agronomic trait are correlated (rho) with the embryo effects of one seed trait on the same
# levels, so that the seed-agronomic covariances have something to find.
AGRONOMIC = {
    "Height": {"Am": 4.0, "Dm": 2.0, "C": 0.5, "GE": 0.5, "B": 0.5, "e": 2.0, "mean": [100.0, 95.0],
               "seed": "Weight", "rho": 0.6},
    "Yield": {"Am": 1.0, "Dm": 0.6, "C": 0.2, "GE": 0.2, "B": 0.2, "e": 0.8, "mean": [12.0, 14.0],
              "seed": "Oil", "rho": -0.4},
}


def simulate_agronomic(rng, records, a, seed_effects, seed_components):
    effects = {}

    def maternal(name, embryo, lv):
        key = (name, lv)
        if key not in effects:
            own = draw(rng, a[name])
            partner = seed_effects.get((embryo, lv))
            if partner is None:
                effects[key] = own
            else:
                scale = (a[name] / seed_components[embryo]) ** 0.5
                effects[key] = a["rho"] * scale * partner + (1.0 - a["rho"] ** 2) ** 0.5 * own
        return effects[key]

    def effect(key, variance):
        if key not in effects:
            effects[key] = draw(rng, variance)
        return effects[key]

    values = []
    for env, f, m, code, block in records:
        y = a["mean"][env - 1]
        c = COEFFICIENTS[code]
        parent = f if c["C"] == "f" else m
        y += effect(("C", parent), a["C"]) + effect(("CE", parent, env), a["GE"])
        for name, embryo, kind in (("Am", "Ao", "additive"), ("Dm", "Do", "dominance")):
            for which, x in enumerate(c[name]):
                if x:
                    lv = (f, m)[which] if kind == "additive" else ((f, f), (m, m), (min(f, m), max(f, m)))[which]
                    y += x * (maternal(name, embryo, lv) + effect((name + "E", lv, env), a["GE"]))
        y += effect(("B", env, block), a["B"])
        y += draw(rng, a["e"])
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
    records1 = seed_records(environments=1, blocks=3)
    one = dict(COMPONENTS, Protein=PROTEIN)
    traits = [simulate(rng, records1, one[name]) for name in one]
    write(os.path.join(directory, "seed1.txt"), ["Year", "Female", "Male", "Cross", "Block"] + list(one), records1,
          traits)

    # Seed traits and the agronomic traits of their mother plants, from a stream of their own.
    rng = random.Random(SEED + 1)
    seed_effects = {name: {} for name in COMPONENTS}
    traits = [simulate(rng, records, COMPONENTS[name], seed_effects[name]) for name in COMPONENTS]
    for name, a in AGRONOMIC.items():
        traits.append(simulate_agronomic(rng, records, a, seed_effects[a["seed"]], COMPONENTS[a["seed"]]))
    write(os.path.join(directory, "seedagro.txt"),
          ["Year", "Female", "Male", "Cross", "Block"] + list(COMPONENTS) + list(AGRONOMIC), records, traits)


if __name__ == "__main__":
    main()
