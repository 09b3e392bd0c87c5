// SGP4, the near-Earth part, written here from the published model (Spacetrack Report #3 with
// the 2006 revisions, WGS-72 constants): Debian packages no C++ implementation of it.
#include <cmath>
#include <numbers>

#include "orbit/wgs72.h"
#include "satroute/orbit.h"

namespace satroute {

namespace {

// Propagates one element set to a position and velocity at a given time. make() checks the
// elements, converts them to radians and minutes, and computes once the coefficients that do not
// depend on time; teme_at() then applies secular drift, long-period terms, Kepler's equation and
// short-period terms, in that order. Lengths are in Earth radii until the last lines of teme_at(),
// which give km and km/s. Each call starts again from the epoch values and changes nothing in the
// object, so times can be asked for in any order.
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kDegToRad = std::numbers::pi / 180.0;
constexpr double kTwoThirds = 2.0 / 3.0;
constexpr double kMinutesPerDay = 1440.0;
// The model's limit between near-Earth and deep-space orbits.
constexpr double kDeepSpacePeriodMinutes = 225.0;

// Starts the message with the catalog number, and the name if there is one; file and line are not
// set, as the elements do not carry them.
OrbitFailure failure_of(OrbitFailure::Kind kind, const ElementSet& elements,
                        const std::string& what) {
    OrbitFailure failure;
    failure.kind = kind;
    failure.message = "satellite " + std::to_string(elements.catalog_number);
    if (!elements.name.empty()) failure.message += " (" + elements.name + ")";
    failure.message += ": " + what;
    return failure;
}

}  // namespace

// Fills the orbit step by step and returns it only after a trial propagation to the epoch. Later
// steps use earlier ones: the corrected mean motion gives the semi-major axis, that gives the
// perigee, and the perigee selects the drag constants.
std::variant<Sgp4Orbit, OrbitFailure> Sgp4Orbit::make(const ElementSet& elements) {
    using namespace wgs72;
    using Kind = OrbitFailure::Kind;
    // The negated comparison also catches NaN, and the second test catches infinity.
    if (!(elements.mean_motion_rev_per_day > 0.0) ||
        !std::isfinite(elements.mean_motion_rev_per_day))
        return failure_of(Kind::BadElementSet, elements,
                          "mean motion " + std::to_string(elements.mean_motion_rev_per_day) +
                              " rev/day is not a positive number");
    if (!(elements.eccentricity >= 0.0 && elements.eccentricity < 1.0))
        return failure_of(
            Kind::BadElementSet, elements,
            "eccentricity " + std::to_string(elements.eccentricity) + " is not in [0, 1)");
    // The two mean motion derivatives are not tested, since neither make() nor teme_at() uses
    // them.
    const double angles[] = {elements.inclination_deg, elements.raan_deg, elements.arg_perigee_deg,
                             elements.mean_anomaly_deg, elements.bstar};
    for (const double angle : angles)
        if (!std::isfinite(angle))
            return failure_of(Kind::BadElementSet, elements,
                              "an angle or the drag term is not a finite number");

    Sgp4Orbit orbit;
    orbit.elements_ = elements;
    const double ecco = elements.eccentricity;
    const double inclo = elements.inclination_deg * kDegToRad;
    orbit.e0_ = ecco;
    orbit.i0_ = inclo;
    orbit.w0_ = elements.arg_perigee_deg * kDegToRad;
    orbit.raan0_ = elements.raan_deg * kDegToRad;
    orbit.m0_ = elements.mean_anomaly_deg * kDegToRad;
    orbit.bstar_ = elements.bstar;

    // The element set's mean motion is Kozai's; the model works with Brouwer's.
    const double no_kozai = elements.mean_motion_rev_per_day * kTwoPi / kMinutesPerDay;
    const double eccsq = ecco * ecco;
    const double omeosq = 1.0 - eccsq;
    const double rteosq = std::sqrt(omeosq);
    const double cosio = std::cos(inclo);
    const double cosio2 = cosio * cosio;
    // Kepler's third law gives the semi-major axis in Earth radii from a motion in radians per
    // minute.
    const double ak = std::pow(kXke / no_kozai, kTwoThirds);
    const double d1 = 0.75 * kJ2 * (3.0 * cosio2 - 1.0) / (rteosq * omeosq);
    // The J2 correction is found twice: first with the uncorrected axis ak, then with the improved
    // axis adel. The second value turns the Kozai motion into the Brouwer motion.
    double del = d1 / (ak * ak);
    const double adel = ak * (1.0 - del * del - del * (1.0 / 3.0 + 134.0 * del * del / 81.0));
    del = d1 / (adel * adel);
    const double no = no_kozai / (1.0 + del);
    orbit.n0_ = no;
    // Tested on the corrected motion, not on the one in the element set. The limit of 225 minutes
    // corresponds to 1440 / 225 = 6.4 revolutions a day.
    if (kTwoPi / no >= kDeepSpacePeriodMinutes)
        return failure_of(Kind::DeepSpace, elements,
                          "period " + std::to_string(kTwoPi / no) +
                              " min is 225 min or more: a deep-space orbit, which this SGP4 "
                              "(near-Earth only) does not propagate");

    const double ao = std::pow(kXke / no, kTwoThirds);
    orbit.a0_ = ao;
    const double sinio = std::sin(inclo);
    const double po = ao * omeosq;
    const double con42 = 1.0 - 5.0 * cosio2;
    const double con41 = -con42 - cosio2 - cosio2;
    const double posq = po * po;
    const double rp = ao * (1.0 - ecco);
    orbit.cosio_ = cosio;
    orbit.sinio_ = sinio;
    orbit.con41_ = con41;

    // Below 220 km of perigee the model keeps only the first drag terms.
    orbit.simple_ = rp < 220.0 / kRadiusKm + 1.0;
    // The atmosphere's density parameter s and (q0 - s)^4, lowered for low perigees.
    double sfour = 78.0 / kRadiusKm + 1.0;
    double qzms24 = std::pow((120.0 - 78.0) / kRadiusKm, 4.0);
    const double perigee_km = (rp - 1.0) * kRadiusKm;
    // Here sfour is first a height in km. From 156 km of perigee up it stays at 78, between 98 and
    // 156 it is the perigee less 78, and below 98 it is 20, so it has no jump at either limit. A
    // perigee of 120 km gives 42.
    if (perigee_km < 156.0) {
        sfour = perigee_km < 98.0 ? 20.0 : perigee_km - 78.0;
        // Needs sfour still as a height in km; the next line turns it into Earth radii from the
        // centre, the unit used from there on.
        qzms24 = std::pow((120.0 - sfour) / kRadiusKm, 4.0);
        sfour = sfour / kRadiusKm + 1.0;
    }
    const double pinvsq = 1.0 / posq;
    const double tsi = 1.0 / (ao - sfour);
    const double eta = ao * ecco * tsi;
    const double etasq = eta * eta;
    const double eeta = ecco * eta;
    // The absolute value keeps the power of 3.5 below real, as a negative base would give NaN.
    const double psisq = std::fabs(1.0 - etasq);
    const double coef = qzms24 * std::pow(tsi, 4.0);
    const double coef1 = coef / std::pow(psisq, 3.5);
    const double cc2 = coef1 * no *
                       (ao * (1.0 + 1.5 * etasq + eeta * (4.0 + etasq)) +
                        0.375 * kJ2 * tsi / psisq * con41 * (8.0 + 3.0 * etasq * (8.0 + etasq)));
    // The drag term is already multiplied into cc1, but not into cc4 and cc5; teme_at() multiplies
    // those by bstar_ itself.
    const double cc1 = elements.bstar * cc2;
    double cc3 = 0.0;
    // Divides by the eccentricity, so for nearly circular orbits the term is left at zero. xmcof_
    // below has the same limit, because its divisor eeta also shrinks to zero with the
    // eccentricity.
    if (ecco > 1.0e-4) cc3 = -2.0 * coef * tsi * kJ3OverJ2 * no * sinio / ecco;
    const double x1mth2 = 1.0 - cosio2;
    const double cc4 =
        2.0 * no * coef1 * ao * omeosq *
        (eta * (2.0 + 0.5 * etasq) + ecco * (0.5 + 2.0 * etasq) -
         kJ2 * tsi / (ao * psisq) *
             (-3.0 * con41 * (1.0 - 2.0 * eeta + etasq * (1.5 - 0.5 * eeta)) +
              0.75 * x1mth2 * (2.0 * etasq - eeta * (1.0 + etasq)) * std::cos(2.0 * orbit.w0_)));
    const double cc5 = 2.0 * coef1 * ao * omeosq * (1.0 + 2.75 * (etasq + eeta) + eeta * etasq);
    const double cosio4 = cosio2 * cosio2;
    // temp1 scales the first-order J2 terms, temp2 those in J2 squared and temp3 those in J4; the
    // three secular rates below are sums of them, in radians per minute.
    const double temp1 = 1.5 * kJ2 * pinvsq * no;
    const double temp2 = 0.5 * temp1 * kJ2 * pinvsq;
    const double temp3 = -0.46875 * kJ4 * pinvsq * pinvsq * no;
    orbit.mdot_ = no + 0.5 * temp1 * rteosq * con41 +
                  0.0625 * temp2 * rteosq * (13.0 - 78.0 * cosio2 + 137.0 * cosio4);
    orbit.argpdot_ = -0.5 * temp1 * con42 +
                     0.0625 * temp2 * (7.0 - 114.0 * cosio2 + 395.0 * cosio4) +
                     temp3 * (3.0 - 36.0 * cosio2 + 49.0 * cosio4);
    // The sign follows the cosine: below 90 degrees of inclination the node drifts west, above it
    // east, and at 90 degrees this term vanishes.
    const double xhdot1 = -temp1 * cosio;
    orbit.nodedot_ =
        xhdot1 + (0.5 * temp2 * (4.0 - 19.0 * cosio2) + 2.0 * temp3 * (3.0 - 7.0 * cosio2)) * cosio;
    orbit.omgcof_ = elements.bstar * cc3 * std::cos(orbit.w0_);
    orbit.xmcof_ = ecco > 1.0e-4 ? -kTwoThirds * coef * elements.bstar / eeta : 0.0;
    orbit.nodecf_ = 3.5 * omeosq * xhdot1 * cc1;
    orbit.t2cof_ = 1.5 * cc1;
    // At an inclination of 180 degrees the divisor 1 + cos i vanishes: the model holds it off.
    const double one_plus_cos = std::fabs(cosio + 1.0) > 1.5e-12 ? 1.0 + cosio : 1.5e-12;
    orbit.xlcof_ = -0.25 * kJ3OverJ2 * sinio * (3.0 + 5.0 * cosio) / one_plus_cos;
    orbit.aycof_ = -0.5 * kJ3OverJ2 * sinio;
    // delmo_ and sinmao_ hold the epoch values of two periodic drag terms. teme_at() subtracts
    // them, so that both corrections are zero at t = 0.
    orbit.delmo_ = std::pow(1.0 + eta * std::cos(orbit.m0_), 3.0);
    orbit.sinmao_ = std::sin(orbit.m0_);
    orbit.x1mth2_ = x1mth2;
    orbit.x7thm1_ = 7.0 * cosio2 - 1.0;
    orbit.eta_ = eta;
    orbit.c1_ = cc1;
    orbit.c4_ = cc4;
    orbit.c5_ = cc5;
    // Higher drag terms, in rising powers of cc1: d2_ has its square, d3_ its cube and d4_ its
    // fourth power. teme_at() reads these fields only under the same simple_ test, so the two
    // conditions must stay alike.
    if (!orbit.simple_) {
        const double cc1sq = cc1 * cc1;
        orbit.d2_ = 4.0 * ao * tsi * cc1sq;
        const double temp = orbit.d2_ * tsi * cc1 / 3.0;
        orbit.d3_ = (17.0 * ao + sfour) * temp;
        orbit.d4_ = 0.5 * temp * ao * tsi * (221.0 * ao + 31.0 * sfour) * cc1;
        orbit.t3cof_ = orbit.d2_ + 2.0 * cc1sq;
        orbit.t4cof_ = 0.25 * (3.0 * orbit.d3_ + cc1 * (12.0 * orbit.d2_ + 10.0 * cc1sq));
        orbit.t5cof_ =
            0.2 * (3.0 * orbit.d4_ + 12.0 * cc1 * orbit.d3_ + 6.0 * orbit.d2_ * orbit.d2_ +
                   15.0 * cc1sq * (2.0 * orbit.d2_ + cc1sq));
    }
    // The state at epoch must exist: a set that has decayed or diverged already is refused here.
    auto at_epoch = orbit.teme_at(0.0);
    if (auto* failure = std::get_if<OrbitFailure>(&at_epoch)) return *failure;
    return orbit;
}

// t is in minutes from the epoch, negative for times before it.
std::variant<OrbitState, OrbitFailure> Sgp4Orbit::teme_at(double t) const {
    using namespace wgs72;
    using Kind = OrbitFailure::Kind;
    if (!std::isfinite(t))
        return failure_of(Kind::Diverged, elements_, "the time since epoch is not a finite number");
    // Secular gravity and drag.
    const double xmdf = m0_ + mdot_ * t;
    const double argpdf = w0_ + argpdot_ * t;
    const double nodedf = raan0_ + nodedot_ * t;
    double argpm = argpdf;
    double mm = xmdf;
    const double t2 = t * t;
    double nodem = nodedf + nodecf_ * t2;
    // The three drag sums act on different elements: tempa scales the semi-major axis by its
    // square, tempe is subtracted from the eccentricity, and templ advances the satellite along
    // its orbit.
    double tempa = 1.0 - c1_ * t;
    double tempe = bstar_ * c4_ * t;
    double templ = t2cof_ * t2;
    if (!simple_) {
        const double delomg = omgcof_ * t;
        const double delmtemp = 1.0 + eta_ * std::cos(xmdf);
        const double delm = xmcof_ * (delmtemp * delmtemp * delmtemp - delmo_);
        const double temp = delomg + delm;
        // What is added to the anomaly is taken from the argument of perigee, so their sum, and
        // with it the mean longitude below, does not change.
        mm = xmdf + temp;
        argpm = argpdf - temp;
        const double t3 = t2 * t;
        const double t4 = t3 * t;
        tempa = tempa - d2_ * t2 - d3_ * t3 - d4_ * t4;
        // Uses mm with the correction above already in it, so it must follow that line.
        tempe = tempe + bstar_ * c5_ * (std::sin(mm) - sinmao_);
        templ = templ + t3cof_ * t3 + t4 * (t4cof_ + t * t5cof_);
    }
    double em = e0_;
    const double inclm = i0_;
    const double am = a0_ * tempa * tempa;
    const double nm = kXke / (am * std::sqrt(am));
    em = em - tempe;
    // The negated form also refuses NaN. Slightly negative eccentricities, down to -0.001, are let
    // through and raised to 1e-6 just below, so later steps have a positive value.
    if (!(em < 1.0 && em >= -0.001) || !(am > 0.0))
        return failure_of(Kind::Diverged, elements_,
                          "at " + std::to_string(t) + " min from epoch the mean eccentricity is " +
                              std::to_string(em) + ", out of the model's range (drag too strong)");
    if (em < 1.0e-6) em = 1.0e-6;
    mm = mm + n0_ * templ;
    // The sum is taken before the angles are reduced, and the anomaly is then recovered from it.
    // fmod keeps the sign, so the angles lie between -2 pi and 2 pi: -7 becomes about -0.717.
    double xlm = mm + argpm + nodem;
    nodem = std::fmod(nodem, kTwoPi);
    argpm = std::fmod(argpm, kTwoPi);
    xlm = std::fmod(xlm, kTwoPi);
    mm = std::fmod(xlm - argpm - nodem, kTwoPi);

    // Long-period periodics.
    const double axnl = em * std::cos(argpm);
    double temp = 1.0 / (am * (1.0 - em * em));
    const double aynl = em * std::sin(argpm) + temp * aycof_;
    const double xl = mm + argpm + nodem + temp * xlcof_ * axnl;

    // Kepler's equation in the equinoctial form, by Newton's steps held to 0.95 rad.
    const double u = std::fmod(xl - nodem, kTwoPi);
    double eo1 = u;
    // A large start value makes the loop run at least once, which also sets sineo1 and coseo1.
    double tem5 = 9999.9;
    double sineo1 = 0.0, coseo1 = 0.0;
    // Stops when a step is below 1e-12 rad or after ten steps; running out of steps is not
    // reported as a failure.
    for (int step = 1; std::fabs(tem5) >= 1.0e-12 && step <= 10; ++step) {
        sineo1 = std::sin(eo1);
        coseo1 = std::cos(eo1);
        // tem5 is first the derivative, then the Newton step itself. A step of 2.3 rad would be
        // cut to 0.95, so one bad step cannot throw the angle far off.
        tem5 = 1.0 - coseo1 * axnl - sineo1 * aynl;
        tem5 = (u - aynl * coseo1 + axnl * sineo1 - eo1) / tem5;
        if (std::fabs(tem5) >= 0.95) tem5 = tem5 > 0.0 ? 0.95 : -0.95;
        eo1 = eo1 + tem5;
    }

    // Short-period periodics.
    const double ecose = axnl * coseo1 + aynl * sineo1;
    const double esine = axnl * sineo1 - aynl * coseo1;
    const double el2 = axnl * axnl + aynl * aynl;
    const double pl = am * (1.0 - el2);
    // Must precede the square roots of pl and 1 - el2 below; am is positive here, so pl >= 0 means
    // that both arguments are non-negative.
    if (!(pl >= 0.0))
        return failure_of(Kind::Diverged, elements_,
                          "at " + std::to_string(t) +
                              " min from epoch the semi-latus rectum is negative (the model "
                              "diverged)");
    const double rl = am * (1.0 - ecose);
    // Radial and transverse velocity with kXke divided out; the corrections to them below are
    // divided by it too, and km_per_s multiplies it back in.
    const double rdotl = std::sqrt(am) * esine / rl;
    const double rvdotl = std::sqrt(pl) / rl;
    const double betal = std::sqrt(1.0 - el2);
    temp = esine / (1.0 + betal);
    const double sinu = am / rl * (sineo1 - aynl - axnl * temp);
    const double cosu = am / rl * (coseo1 - axnl + aynl * temp);
    double su = std::atan2(sinu, cosu);
    // The double-angle values come from the uncorrected angle and are used for all the corrections
    // below, so they are not taken again after su changes.
    const double sin2u = (cosu + cosu) * sinu;
    const double cos2u = 1.0 - 2.0 * sinu * sinu;
    temp = 1.0 / pl;
    const double temp1 = 0.5 * kJ2 * temp;
    const double temp2 = temp1 * temp;
    // The J2 short-period terms correct the radius here, then the angle along the orbit, the node,
    // the inclination and the two velocities.
    const double mrt = rl * (1.0 - 1.5 * temp2 * betal * con41_) + 0.5 * temp1 * x1mth2_ * cos2u;
    su = su - 0.25 * temp2 * x7thm1_ * sin2u;
    const double xnode = nodem + 1.5 * temp2 * cosio_ * sin2u;
    const double xinc = inclm + 1.5 * temp2 * cosio_ * sinio_ * cos2u;
    const double mvt = rdotl - nm * temp1 * x1mth2_ * sin2u / kXke;
    const double rvdot = rvdotl + nm * temp1 * (x1mth2_ * cos2u + 1.5 * con41_) / kXke;

    // Orientation vectors.
    const double sinsu = std::sin(su), cossu = std::cos(su);
    const double snod = std::sin(xnode), cnod = std::cos(xnode);
    const double sini = std::sin(xinc), cosi = std::cos(xinc);
    const double xmx = -snod * cosi;
    const double xmy = cnod * cosi;
    // (ux, uy, uz) is the unit vector from the Earth's centre to the satellite; (vx, vy, vz) is
    // the one at right angles to it in the orbital plane, in the direction of motion.
    const double ux = xmx * sinsu + cnod * cossu;
    const double uy = xmy * sinsu + snod * cossu;
    const double uz = sini * sinsu;
    const double vx = xmx * cossu - cnod * sinsu;
    const double vy = xmy * cossu - snod * sinsu;
    const double vz = sini * cossu;

    // mrt is the distance from the Earth's centre in Earth radii at this moment, so the test
    // concerns the current position and not the perigee.
    if (mrt < 1.0)
        return failure_of(Kind::Decayed, elements_,
                          "at " + std::to_string(t) +
                              " min from epoch the orbit is below the Earth's surface (decayed)");
    // Converts from Earth radii per minute to km/s and restores the factor kXke left out of the
    // velocities.
    const double km_per_s = kRadiusKm * kXke / 60.0;
    OrbitState state;
    state.position_km = {mrt * ux * kRadiusKm, mrt * uy * kRadiusKm, mrt * uz * kRadiusKm};
    state.velocity_km_s = {(mvt * ux + rvdot * vx) * km_per_s, (mvt * uy + rvdot * vy) * km_per_s,
                           (mvt * uz + rvdot * vz) * km_per_s};
    return state;
}

// Both instants are in seconds, so 5400 s after the epoch becomes t = 90. A NaN instant, as
// instant_from_iso8601 gives for unreadable text, ends as a Diverged failure.
std::variant<OrbitState, OrbitFailure> Sgp4Orbit::teme_at(Instant instant) const {
    return teme_at((instant.unix_seconds - elements_.epoch.unix_seconds) / 60.0);
}

std::variant<OrbitState, OrbitFailure> Sgp4Orbit::earth_fixed_at(Instant instant) const {
    auto teme = teme_at(instant);
    // The state is replaced inside the variant, with the same instant used for the propagation; a
    // failure passes through unchanged.
    if (auto* state = std::get_if<OrbitState>(&teme))
        *state = teme_state_to_earth_fixed(*state, instant);
    return teme;
}

// Refers to the copy kept in the orbit, so the reference is valid only as long as that object.
const ElementSet& Sgp4Orbit::elements() const noexcept {
    return elements_;
}

}  // namespace satroute
