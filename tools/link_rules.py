"""satroute's link rules, in Python: the class of a node by the last character of its name, the
weight of each class, and the cost of a link (its range times the weight of its target's class).

One definition for the network generator, the benchmarks and the Python tests' reference, all
written apart from the C++ library so that a fault there is not repeated in the checks of it.
"""

from __future__ import annotations

# The weight of each class, by the class's name.
CLASS_WEIGHTS = {
    "Starmander": 2.718,
    "Starmeleon": 3.141,
    "Starzard": 4.04,
    "UserOrGatewayStation": 1999.9,
}

# A name ending in a digit is a satellite, its class by the digit; any other last character (a
# letter, a sign, a character of several bytes) or none makes a user or gateway station.
_CLASS_OF_LAST_DIGIT = {
    **dict.fromkeys("0369", "Starmander"),
    **dict.fromkeys("147", "Starmeleon"),
    **dict.fromkeys("258", "Starzard"),
}


def node_class(name: str) -> str:
    """The class of the node of that name, read off its last character."""
    return _CLASS_OF_LAST_DIGIT.get(name[-1:], "UserOrGatewayStation")


def link_weight(target: str) -> float:
    """The weight of a link into `target`."""
    return CLASS_WEIGHTS[node_class(target)]


def link_cost(link_range: float, target: str) -> float:
    """The cost of a link of that range into `target`: one double multiplication."""
    return link_range * link_weight(target)
