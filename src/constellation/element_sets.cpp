// Constellations of element sets: Constellation::from_element_sets(), from_tle(), from_omm().
#include <unordered_set>

#include "satroute/constellation.h"

namespace satroute {

namespace {

// Keeps "cannot open" apart and folds the other kinds into BadElementSet. File and line are
// carried over for describe().
ConstellationFailure orbit_failure(const OrbitFailure& failure) {
    ConstellationFailure f;
    f.kind = failure.kind == OrbitFailure::Kind::CannotOpen
                 ? ConstellationFailure::Kind::CannotOpen
                 : ConstellationFailure::Kind::BadElementSet;
    f.file = failure.file;
    f.line = failure.line;
    f.message = failure.message;
    return f;
}

// Trims spaces and tabs at both ends; a name left empty is replaced by the catalog number, so a
// blank name on set 5 gives "5".
std::string name_of(const ElementSet& set) {
    std::string_view name = set.name;
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
        name.remove_suffix(1);
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t'))
        name.remove_prefix(1);
    return name.empty() ? std::to_string(set.catalog_number) : std::string(name);
}

std::variant<Constellation, ConstellationFailure> from_sets_or_failure(
    std::variant<std::vector<ElementSet>, OrbitFailure>&& read, const EarthModel& earth) {
    if (auto* failure = std::get_if<OrbitFailure>(&read)) return orbit_failure(*failure);
    return Constellation::from_element_sets(std::get<std::vector<ElementSet>>(read), earth);
}

}  // namespace

// The first set that fails ends the work and no partial constellation is returned. names_ and
// orbits_ grow together, so one index serves both. No sets at all give an empty constellation with
// the default epoch.
std::variant<Constellation, ConstellationFailure> Constellation::from_element_sets(
    std::span<const ElementSet> sets, const EarthModel& earth) {
    Constellation made;
    made.options_.earth = earth;
    // No Walker satellites: links_at() takes the last entry as the index where the orbits begin.
    made.shell_first_.push_back(0);
    std::unordered_set<std::string> seen;
    for (std::size_t k = 0; k < sets.size(); ++k) {
        auto orbit = Sgp4Orbit::make(sets[k]);
        if (auto* failure = std::get_if<OrbitFailure>(&orbit)) {
            ConstellationFailure f = orbit_failure(*failure);
            f.message = "element set " + std::to_string(k + 1) + " (" + name_of(sets[k]) +
                        "): " + f.message;
            return f;
        }
        std::string name = name_of(sets[k]);
        // Names are compared after trimming, so "A" and "A " clash, as do two unnamed sets of one
        // catalog number. insert() copies the string, which leaves `name` intact for the message
        // and for the move below.
        if (!seen.insert(name).second) {
            ConstellationFailure f;
            f.kind = ConstellationFailure::Kind::DuplicateName;
            f.value = name;
            f.message = "element set " + std::to_string(k + 1) +
                        " has the name of an earlier one: every satellite needs its own name "
                        "(remove the repeated set, or rename it)";
            return f;
        }
        made.names_.push_back(std::move(name));
        made.orbits_.push_back(std::get<Sgp4Orbit>(std::move(orbit)));
    }
    // The first set's epoch stands for the whole constellation, even when later sets have other
    // epochs.
    if (!sets.empty()) made.epoch_ = sets.front().epoch;
    return made;
}

std::variant<Constellation, ConstellationFailure> Constellation::from_tle(
    const std::filesystem::path& path, const EarthModel& earth) {
    return from_sets_or_failure(read_tle_file(path), earth);
}

std::variant<Constellation, ConstellationFailure> Constellation::from_omm(
    const std::filesystem::path& path, const EarthModel& earth) {
    return from_sets_or_failure(read_omm_csv_file(path), earth);
}

// In satellite order; empty for a Walker constellation, which has no orbits_.
std::vector<ElementSet> Constellation::element_sets() const {
    std::vector<ElementSet> out;
    out.reserve(orbits_.size());
    for (const Sgp4Orbit& orbit : orbits_)
        out.push_back(orbit.elements());
    return out;
}

}  // namespace satroute
