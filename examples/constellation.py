#!/usr/bin/env python3
"""The example network from its shell and cities: every user's best gateway at four instants.

    python3 examples/constellation.py

The shell (examples/shells.csv) and the cities (examples/sites.csv) are those of
examples/*.csv, which tools/gen_network.py wrote on a sphere with the Earth-fixed frame taken as
the inertial one at the epoch: under those options the network of the epoch is the shipped
one, link for link. Later instants move the satellites along their orbits under the turning
Earth. Each route's length is the sum of its links' ranges, in km.
"""

import datetime
import math
import pathlib

import satroute

HERE = pathlib.Path(__file__).resolve().parent
EPOCH = datetime.datetime(2026, 12, 18, 6, 0, 0, tzinfo=datetime.timezone.utc)

shells = satroute.read_shells(HERE / "shells.csv")
constellation = satroute.Constellation.walker(shells, EPOCH, earth="sphere", frame="epoch")
sites = satroute.sites(HERE / "sites.csv")

print("minute,user,gateway,hops,length_km")
for minute in (0, 10, 20, 30):
    t = EPOCH + datetime.timedelta(minutes=minute)
    network = constellation.network_at(t, sites)
    where = constellation.positions(t, sites)
    xyz = {
        name: (x, y, z)
        for name, x, y, z in zip(where["node"], where["x_km"], where["y_km"], where["z_km"])
    }
    best = network.routes_to(network.gateways())
    for user in sites.users():
        if user not in best:
            print(f"{minute},{user},,,")
            continue
        nodes = best.route(user).nodes
        length = sum(math.dist(xyz[a], xyz[b]) for a, b in zip(nodes, nodes[1:]))
        print(f"{minute},{user},{best.goal(user)},{best.hops(user)},{length:.1f}")
