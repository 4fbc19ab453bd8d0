// date!: the calendar, make/to, text, comparison, arithmetic, path access
// and pick. Values are unpacked into a day number, a UTC time and a zone,
// worked on, and packed again; every pack goes through one carry so the
// local time stays within its day.
#include "datatypes/date.hpp"

#include <cmath>

#include "datatypes/fills.hpp"
#include "datatypes/float.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/object.hpp"
#include "datatypes/system_object.hpp"
#include "datatypes/text.hpp"
#include "datatypes/time.hpp"
#include "datatypes/word.hpp"
#include "runtime/actions.hpp"
#include "runtime/random.hpp"
#include "runtime/stack.hpp"
#include "runtime/context.hpp"
#include "runtime/errors.hpp"
#include "runtime/runtime_words.hpp"
#include "runtime/series.hpp"
#include "runtime/symbols.hpp"

namespace qel::date {

namespace {

// Seconds in a day, held as a double so that the arithmetic on the floating time needs no integer
// conversions.
constexpr double DAY = 86400;

// Floor division for b other than 0. For example, fdiv(-7, 2) first gives q = -3, and since the
// remainder -1 is nonzero and the signs differ, it returns -4.
inline int64_t fdiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}
// Remainder that takes the sign of b, so fmod_int(-1, 7) is 6. This keeps weekday arithmetic on
// negative day numbers within 0 to b-1.
inline int64_t fmod_int(int64_t a, int64_t b) { return a - fdiv(a, b) * b; }

// Raises BAD_TO_ARG with the date! datatype and the rejected spec, and never returns.
[[noreturn]] void bad_to(const Cell* spec) {
    const Cell t = datatype_cell(TYPE_DATE);
    err::raise(err::BAD_TO_ARG, &t, spec);
}

// A date taken apart.
struct Parts {
    // The local calendar day, counted the way days_of counts it.
    int64_t days = 0;
    // UTC seconds measured from the start of the local day, so the local clock reads time +
    // zone_seconds(zone).
    double time = 0;
    uint32_t zone = 0;
    // Without a time, store zeroes the time and the zone, so the date stands for midnight UTC.
    bool with_time = false;
};

// Expands the packed year, month and day into a day number and copies the zone bits, the time flag
// and the double payload unchanged. No carry is done.
Parts unpack(const Cell* c) {
    const uint32_t p = date_packed(c);
    Parts d;
    d.days = days_of(year_of(p), month_of(p), day_of(p));
    d.time = cell::get_double(c);
    d.zone = p & ZONE_MASK;
    d.with_time = has_time(p);
    return d;
}

// Whole days out of the time: afterwards time + offset lies in [0, 86400).
void carry(Parts& d) {
    // Worked example: a zone of +1 hour (3600) and time 90000 give n = floor(93600 / 86400) = 1,
    // so days goes up by one and time becomes 3600, putting the local clock at 7200. Infinite or
    // NaN times and shifts above 1e7 days raise OVERFLOW before the cast to int64.
    const double off = zone_seconds(d.zone);
    if (!std::isfinite(d.time)) err::raise(err::OVERFLOW);
    const double n = std::floor((d.time + off) / DAY);
    if (n != 0) {
        if (std::fabs(n) > 1e7) err::raise(err::OVERFLOW);
        d.days += static_cast<int64_t>(n);
        d.time -= n * DAY;
    }
    // Rounding of the subtraction may land on either edge.
    if (d.time + off >= DAY) {
        d.days++;
        d.time -= DAY;
    } else if (d.time + off < 0) {
        d.days--;
        d.time += DAY;
    }
}

// Turns the day number back into year, month and day, rejects years outside YEAR_MIN to YEAR_MAX,
// and adds the zone and time flag. It does not carry, so callers pass parts whose time is already
// within the day.
uint32_t packed_of(const Parts& d) {
    int32_t y, m, dd;
    from_days(d.days, y, m, dd);
    if (y < YEAR_MIN || y > YEAR_MAX) err::raise(err::OVERFLOW);
    uint32_t p = pack(y, m, dd) | d.zone;
    if (d.with_time) p |= TIME_FLAG;
    return p;
}

// Packs d into c (a date! cell, flags kept) after carrying whole days.
Cell* store(Parts d, Cell* c) {
    if (!d.with_time) {
        d.time = 0;
        d.zone = 0;
    }
    carry(d);
    const uint32_t p = packed_of(d);
    cell::set_type(c, TYPE_DATE);
    date_packed(c) = p;
    cell::put_double(c, d.time);
    return c;
}

// Day number of 1 January of the year.
int64_t jan1(int64_t year) { return days_of(year, 1, 1); }

// First day of ISO week 1 of the year: the Monday of the week that holds
// 4 January.
int64_t iso_start(int64_t year) {
    // Here j is 1 January. When b is 4 or more (Friday to Sunday), that day belongs to the
    // previous year's last ISO week, so week 1 starts on the next Monday. Otherwise it starts on
    // the Monday on or before j. For example, if 1 January is a Thursday, b = 3 and the start is
    // 29 December.
    const int64_t j = jan1(year);
    const int64_t b = fmod_int(j + 2, 7);  // Monday 0
    return b >= 4 ? j - b + 7 : j - b;
}

// Reduces a zone value (integer! hours or time!) to its offset in seconds,
// within 16 hours either way.
int32_t zone_value(const Cell* v) {
    // Integer hours are reduced with C++'s truncating %, which keeps the sign: 17 becomes 1 hour
    // and -17 becomes -1 hour. A time! is reduced modulo 16 hours and truncated to whole minutes.
    // fmod of an infinity gives NaN, which the finiteness check rejects.
    const uint32_t t = cell::type_of(v);
    if (t == TYPE_INTEGER) return (integer_value(v) % 16) * 3600;
    if (t != TYPE_TIME) err::raise(err::INVALID_ARG, v);
    const double z = std::fmod(cell::get_double(v), 57600.0);
    if (!std::isfinite(z)) err::raise(err::INVALID_ARG, v);
    return static_cast<int32_t>(std::trunc(z / 60)) * 60;
}

}  // namespace

// ---- zone and calendar --------------------------------------------------------

int32_t zone_seconds(uint32_t zone) {
    // Bits 2 to 5 hold the hours and bits 0 to 1 hold quarter hours of 900 seconds, with ZONE_WEST
    // making the offset negative. For example, (5 << 2) | 2 decodes to 19800.
    const int32_t s = static_cast<int32_t>((zone >> 2) & 15) * 3600 + static_cast<int32_t>(zone & 3) * 900;
    return zone & ZONE_WEST ? -s : s;
}

// Inverse of zone_seconds. It clamps the magnitude to ZONE_LIMIT and drops any remainder below a
// quarter hour, for both signs alike. A zero offset always encodes as 0, never as a west zero.
uint32_t zone_bits(int32_t seconds) {
    const bool west = seconds < 0;
    int32_t a = west ? -seconds : seconds;
    if (a > ZONE_LIMIT) a = ZONE_LIMIT;
    const uint32_t h = static_cast<uint32_t>(a / 3600);
    const uint32_t q = static_cast<uint32_t>((a % 3600) / 900);
    if (h == 0 && q == 0) return 0;
    return (west ? ZONE_WEST : 0) | h << 2 | q;
}

int64_t days_of(int64_t year, int32_t month, int32_t day) {
    // The year is counted from March, so mm is 0 for March up to 11 for February. January and
    // February (mm/10 == 1) belong to the previous year, and (mm*306+5)/10 is the days from 1
    // March to the month's start. Example: days_of(2000, 3, 1) = 730000 + 500 - 20 + 5 = 730485.
    // Callers normalize months to 1 to 12 first.
    const int64_t mm = fmod_int(month + 9, 12);
    const int64_t y = year - mm / 10;
    return 365 * y + fdiv(y, 4) - fdiv(y, 100) + fdiv(y, 400) + (mm * 306 + 5) / 10 + (day - 1);
}

void from_days(int64_t g, int32_t& year, int32_t& month, int32_t& day) {
    // Estimates the March-based year from the mean year of 365.2425 days, and rest() is then the
    // days since 1 March of y. Example: g = 730485 gives y = floor(2000.004) = 2000 and r = 0,
    // which yields 1 March 2000.
    int64_t y = static_cast<int64_t>(std::floor((10000.0 * static_cast<double>(g) + 14780) / 3652425));
    auto rest = [&] { return g - (365 * y + fdiv(y, 4) - fdiv(y, 100) + fdiv(y, 400)); };
    int64_t r = rest();
    if (r < 0) {
        y--;
        r = rest();
    } else if (r > 365 && r > days_of(y + 1, 3, 1) - days_of(y, 3, 1) - 1) {
        // The floating estimate can come out one year low far from 0.
        y++;
        r = rest();
    }
    // Example: r = 306 gives mi = 30652 / 3060 = 10, which is month 1 of year y + 1 and day 306 -
    // 306 + 1 = 1.
    const int64_t mi = (100 * r + 52) / 3060;
    month = static_cast<int32_t>((mi + 2) % 12 + 1);
    year = static_cast<int32_t>(y + (mi + 2) / 12);
    day = static_cast<int32_t>(r - (mi * 306 + 5) / 10 + 1);
}

// Proleptic Gregorian rule. The tests for zero remainder hold for negative years too.
bool leap_year(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Expects a month from 1 to 12.
int32_t days_in_month(int64_t year, int32_t month) {
    static constexpr int32_t len[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && leap_year(year)) return 29;
    return len[(month - 1) % 12];
}

// Returns 1 for Monday through 7 for Sunday. fmod_int keeps the result in range for days before
// day 0.
int32_t weekday_of(int64_t days) { return static_cast<int32_t>(fmod_int(days + 2, 7)) + 1; }

// Returns 1 for 1 January.
int32_t year_day(uint32_t p) {
    return static_cast<int32_t>(days_of(year_of(p), month_of(p), day_of(p)) - jan1(year_of(p)) + 1);
}

int32_t week_of(uint32_t p) {
    // Week 1 runs from 1 January to the first Saturday, and later weeks start on Sunday. Example:
    // if 1 January is a Wednesday (w = 3), day 4 falls in week 1 and day 5, a Sunday, falls in
    // week 2.
    const int64_t w = fmod_int(jan1(year_of(p)) + 3, 7);  // weekday of 1 January, Sunday 0
    const int64_t d = year_day(p);
    return 7 - w < d ? static_cast<int32_t>((d + w - 1) / 7 + 1) : 1;
}

// A day before this year's ISO start falls in the previous year's last week. That year has 53
// weeks if its 1 January was a Thursday, or a Wednesday in a leap year, and this is read off from
// this year's 1 January: a Friday always means 53, and a Saturday means 53 only if the previous
// year was a leap year.
int32_t isoweek_of(uint32_t p) {
    const int64_t y = year_of(p);
    const int64_t days = days_of(y, month_of(p), day_of(p));
    const int64_t start = iso_start(y);
    if (days < start) {
        // The last week of the previous year.
        const int32_t wd = weekday_of(jan1(y));  // 5 Friday, 6 Saturday, 7 Sunday
        if (wd == 5) return 53;
        if (wd == 6) return leap_year(y - 1) ? 53 : 52;
        return 52;
    }
    // Late December days on or after next year's ISO start are week 1 of that year.
    if (days >= iso_start(y + 1)) return 1;
    return static_cast<int32_t>((days - start) / 7 + 1);
}

// ---- cells ------------------------------------------------------------------------

Cell* make_at(Cell* c, uint32_t packed, double time) {
    // Writes the raw packed word and time as given, with no carry or range checks.
    cell::set_type(c, TYPE_DATE);
    date_packed(c) = packed;
    cell::put_double(c, time);
    return c;
}

Cell* make_at_from_fields(Cell* c, int32_t year, int32_t month, int32_t day, double time, int32_t zone_hours,
                          int32_t zone_minutes, bool zone_negative, bool with_time) {
    // The given time is the local clock reading. The zone's sign comes from the hours, or from
    // zone_negative when the hours are 0, so that an offset such as -00:30 is possible. The UTC
    // time subtracts the offset after it is rounded to quarter hours.
    Parts d;
    d.days = days_of(year, month, day);
    d.with_time = with_time;
    if (with_time) {
        const bool west = zone_hours < 0 || (zone_hours == 0 && zone_negative);
        const int32_t a = std::abs(zone_hours) * 3600 + std::abs(zone_minutes) * 60;
        d.zone = zone_bits(west ? -a : a);
        d.time = time - zone_seconds(d.zone);
    }
    // Clears the header before store sets the type, so no earlier flags survive.
    c->header = 0;
    return store(d, c);
}

int32_t to_unix_seconds(const Cell* date) {
    // days * DAY + time is the UTC instant whatever the zone, because the local day starts at days
    // * DAY - offset. The seconds are rounded half up, and results outside the integer range raise
    // OVERFLOW.
    const Parts d = unpack(date);
    const double s = static_cast<double>(d.days - days_of(1970, 1, 1)) * DAY + std::floor(d.time + 0.5);
    if (integer::outside_integer_range(s)) err::raise(err::OVERFLOW);
    return static_cast<int32_t>(s);
}

namespace {

// Replaces only the date in a packed word and keeps the time flag and zone. The cell's time
// payload is not involved.
uint32_t repack_days(uint32_t packed, int64_t days) {
    int32_t y, m, d;
    from_days(days, y, m, d);
    if (y < YEAR_MIN || y > YEAR_MAX) err::raise(err::OVERFLOW);
    return pack(y, m, d) | (packed & (TIME_FLAG | ZONE_MASK));
}

int64_t days_of_packed(uint32_t p) { return days_of(year_of(p), month_of(p), day_of(p)); }

}  // namespace

uint32_t set_week(uint32_t p, int32_t n) {
    // Gives the Monday of ISO week n. A week of 0 or less moves back into the previous year.
    return repack_days(p, iso_start(year_of(p)) + 7 * static_cast<int64_t>(n) - 7);
}

uint32_t set_weekday(uint32_t p, int32_t n) {
    // Takes the Monday of the date's week (days + 2 mod 7 is 0 on Monday) and adds n - 1. A value
    // of n outside 1 to 7 moves into a neighbouring week.
    const int64_t days = days_of_packed(p);
    return repack_days(p, days - fmod_int(days + 2, 7) + n - 1);
}

// A value of n beyond the year's length carries into the next year.
uint32_t set_year_day(uint32_t p, int32_t n) { return repack_days(p, jan1(year_of(p)) + n - 1); }

Cell* difference(const Cell* a, const Cell* b, Cell* out) {
    const Parts x = unpack(a), y = unpack(b);
    // Each side's days * DAY + time is its UTC instant, so the zones drop out and the time! holds
    // a - b in seconds.
    const double t = static_cast<double>(x.days - y.days) * DAY + (x.time - y.time);
    *out = Cell{TYPE_TIME, 0, 0, 0};
    cell::put_double(out, t);
    return out;
}

void normalize(Cell* date, double time, bool local) {
    // With local set, time is a reading of the date's own clock and the zone offset is removed.
    // store carries any excess into the days, so 90000 in zone 0 becomes the next day at 3600.
    Parts d = unpack(date);
    d.time = local ? time - zone_seconds(d.zone) : time;
    store(d, date);
}

Cell* field(const Cell* date, int32_t f, Cell* out) {
    const uint32_t p = date_packed(date);
    const Parts d = unpack(date);
    // After carry this local reading is within [0, 86400). For a date without time it is 0, so the
    // hour, minute and second read as 0 rather than none.
    const double local = d.time + zone_seconds(d.zone);
    auto integer_out = [&](int64_t v) {
        *out = Cell{TYPE_INTEGER, 0, static_cast<uint32_t>(static_cast<int32_t>(v)), 0};
        return out;
    };
    switch (f) {
        // The date alone: time flag and zone bits cleared, time 0.
        case F_DATE: return make_at(&(*out = Cell{0, 0, 0, 0}), p & ~(TIME_FLAG | ZONE_MASK), 0);
        case F_YEAR: return integer_out(year_of(p));
        case F_MONTH: return integer_out(month_of(p));
        case F_DAY: return integer_out(day_of(p));
        case F_ZONE:
        case F_TIMEZONE:
            if (!d.with_time) return &(*out = shared::none);
            return time_type::make_at(zone_seconds(d.zone), &(*out = Cell{0, 0, 0, 0}));
        case F_TIME:
            if (!d.with_time) return &(*out = shared::none);
            return time_type::make_at(local, &(*out = Cell{0, 0, 0, 0}));
        case F_HOUR: return integer_out(static_cast<int64_t>(time_type::hour_of(local)));
        case F_MINUTE: return integer_out(time_type::minute_of(local));
        case F_SECOND: *out = Cell{0, 0, 0, 0}; return float_type::make_at(out, time_type::second_of(local));
        case F_WEEKDAY: return integer_out(weekday_of(d.days));
        case F_YEARDAY: return integer_out(year_day(p));
        case F_WEEK: return integer_out(week_of(p));
        case F_ISOWEEK: return integer_out(isoweek_of(p));
        // Unknown field numbers give none.
        default: return &(*out = shared::none);
    }
}

// ---- slots --------------------------------------------------------------------------

namespace {

// ---- make and to from a block ----

struct Spec {
    // The first three integers in read order. from_block later decides which of first and third is
    // the day and which is the year.
    int32_t first = 0, month = 0, third = 0;
    int32_t hour = 0, minute = 0, int_seconds = 0;
    double seconds = 0;  // float seconds, or the time! value
    bool time_value = false;
    int32_t zone_h = 0, zone_m = 0;
    double zone_time = 0;
    bool zone_as_time = false, zone_given = false;
    // The current state of NEXT, where 3 or more means the date is complete.
    int32_t state = 0;
    // Number of values read. More than three means the date has a time.
    int32_t count = 0;
};

// The transitions: per state, the next state on an integer, a time! and a
// float! (-1: not allowed there).
constexpr int8_t NEXT[14][3] = {
    {1, -1, -1},  {2, -1, -1}, {3, -1, -1},  {8, 4, -1},   {6, 5, -1},  {-1, -1, -1}, {7, -1, -1},
    {-1, -1, -1}, {9, -1, -1}, {10, -1, 10}, {12, 11, -1}, {-1, -1, -1}, {13, -1, -1}, {-1, -1, -1},
};

bool read_spec(const Cell* block, Spec& s) {
    // Paths through NEXT: day, month and year (states 1 to 3), then either a time! (4) or integer
    // hour, minute and integer or float second (8, 9, 10). After either path comes a zone as a
    // time! (5 or 11) or as integer hours (6 or 12) and optional minutes (7 or 13). Any other
    // type, or a value past an end state, fails.
    const int32_t n = series::length_of(block);
    for (int32_t i = 0; i < n; i++) {
        const Cell c = series::cells_of(series_node(block))[series_index(block) + static_cast<uint32_t>(i)];
        const uint32_t t = cell::type_of(&c);
        const int kind = t == TYPE_INTEGER ? 0 : t == TYPE_TIME ? 1 : t == TYPE_FLOAT ? 2 : -1;
        if (kind < 0) return false;
        const int next = NEXT[s.state][kind];
        if (next < 0) return false;
        // iv is set only for integers, and dv comes from time! and float! payloads.
        const int32_t iv = kind == 0 ? integer_value(&c) : 0;
        const double dv = kind == 0 ? 0 : cell::get_double(&c);
        switch (next) {
            case 1: s.first = iv; break;
            case 2: s.month = iv; break;
            case 3: s.third = iv; break;
            case 4: s.seconds = dv; s.time_value = true; break;
            case 6: case 12: s.zone_h = iv; s.zone_given = true; break;
            case 5: case 11: s.zone_time = dv; s.zone_as_time = s.zone_given = true; break;
            case 7: case 13: s.zone_m = iv; break;
            case 8: s.hour = iv; break;
            case 9: s.minute = iv; break;
            case 10:
                if (kind == 0) s.int_seconds = iv;
                else s.seconds = dv;
                break;
            default: break;
        }
        s.state = next;
        s.count++;
    }
    // Succeeds once day, month and year are read, even if it stops after a bare hour.
    return s.state >= 3;
}

Cell* from_block(Cell* proto, const Cell* spec, bool validate) {
    Spec s;
    if (!read_spec(spec, s)) bad_to(spec);
    // A first value of at least 100 that exceeds the third is taken as the year, so [2000 1 15]
    // reads as 15 January 2000.
    if (s.first >= 100 && s.first > s.third) std::swap(s.first, s.third);
    const int32_t day = s.first, month = s.month, year = s.third;

    // The zone, as an offset in seconds.
    double zone = 0;
    if (s.zone_as_time) {
        zone = s.zone_time;
        if (validate && !(std::fabs(zone) <= ZONE_LIMIT)) bad_to(spec);
    } else if (s.zone_given) {
        if (validate && (s.zone_m < 0 || s.zone_m > 59 || s.zone_h < -15 || s.zone_h > 15)) bad_to(spec);
        // The minutes take the sign of the hours: -5 and 30 give -19800 seconds.
        const int64_t m = std::abs(static_cast<int64_t>(s.zone_m));
        zone = static_cast<double>(s.zone_h) * 3600 + static_cast<double>(s.zone_h < 0 ? -m : m) * 60;
    }
    if (!std::isfinite(zone)) bad_to(spec);
    // Brings the offset within 16 hours either way. zone_bits later truncates it to quarter hours.
    zone = std::fmod(zone, 57600.0);
    if (validate && std::fabs(zone) > ZONE_LIMIT) bad_to(spec);

    double time = 0;
    // States 8 and above mean the time came as integer fields. Float seconds are used when they
    // are nonzero, and the integer seconds otherwise.
    if (s.state >= 8) {
        const double sec = s.seconds != 0 ? s.seconds : s.int_seconds;
        if (validate && (s.hour < 0 || s.hour > 23 || s.minute < 0 || s.minute > 59 || !(sec >= 0 && sec < 60)))
            bad_to(spec);
        time = s.hour * 3600.0 + s.minute * 60.0 + sec;
    } else if (s.time_value) {
        time = s.seconds;
        if (validate && !(time >= 0 && time < DAY)) bad_to(spec);
    }
    if (!std::isfinite(time)) bad_to(spec);

    // Months outside 1-12 carry into the year, days outside the month into
    // the neighbouring months.
    const int64_t y = year + fdiv(static_cast<int64_t>(month) - 1, 12);
    const int32_t m = static_cast<int32_t>(fmod_int(static_cast<int64_t>(month) - 1, 12)) + 1;
    Parts d;
    d.days = days_of(y, m, 1) + static_cast<int64_t>(day) - 1;
    // Even a lone hour after the date makes this a date with time.
    d.with_time = s.count > 3;
    if (d.with_time) {
        d.zone = zone_bits(static_cast<int32_t>(std::trunc(zone)));
        d.time = time - zone_seconds(d.zone);
    }
    // Only make validates, and it rejects any value that would carry. [31 2 2000] therefore fails
    // in make but becomes 2 March in to.
    if (validate) {
        int32_t ry, rm, rd;
        from_days(d.days, ry, rm, rd);
        if (ry != year || rm != month || rd != day) bad_to(spec);
    }
    int32_t ry, rm, rd;
    // Checks the year after the shift that carry will apply, keeping one year back from each limit
    // so store cannot overflow.
    from_days(d.days + static_cast<int64_t>(std::floor(d.time / DAY)), ry, rm, rd);
    if (ry < YEAR_MIN + 1 || ry > YEAR_MAX - 1) bad_to(spec);
    *proto = Cell{TYPE_DATE, 0, 0, 0};
    return store(d, proto);
}

Cell* make(Cell* proto, Cell* spec, uint32_t) {
    const Cell given = *spec;
    const uint32_t t = cell::type_of(&given);
    // A date! is copied as it is. Blocks, parens and hashes are read strictly, and every other
    // type raises BAD_TO_ARG.
    if (t == TYPE_DATE) return cell::copy(&given, proto);
    if (!is_block_paren_or_hash(t)) bad_to(&given);
    return from_block(proto, &given, true);
}

Cell* to(Cell* proto, Cell* spec, uint32_t) {
    const Cell given = *spec;
    const uint32_t t = cell::type_of(&given);
    if (t == TYPE_DATE) return cell::copy(&given, proto);
    // An integer counts seconds since 1970-01-01 UTC. Floor division puts -1 at 31 December 1969
    // with time 86399.
    if (t == TYPE_INTEGER) {
        const int64_t n = integer_value(&given);
        Parts d;
        d.days = days_of(1970, 1, 1) + fdiv(n, 86400);
        d.time = static_cast<double>(fmod_int(n, 86400));
        d.with_time = true;
        *proto = Cell{TYPE_DATE, 0, 0, 0};
        return store(d, proto);
    }
    if (!is_block_paren_or_hash(t)) bad_to(&given);
    // The block is read without validation, so out-of-range fields carry into their neighbours.
    return from_block(proto, &given, false);
}

// ---- text ----

const char* const MONTHS[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The months block of system/locale, or nullptr while there is none.
const Cell* locale_months() {
    // Returns the locale's months only when it is a block.
    const Cell* months = system_object::field({"locale", "months"});
    return months && cell::type_of(months) == TYPE_BLOCK ? months : nullptr;
}

// The month's name cut to 3 characters, from system/locale/months when
// the system object has one.
void write_month(node_t out, int32_t month, size_t& written) {
    // Without a locale block the English abbreviations are used. A locale block with too few
    // entries, or a non-string entry, raises INVALID_MONTHS. Names shorter than three characters
    // are written whole.
    const Cell* months = locale_months();
    if (!months) {
        text::append_latin1(out, MONTHS[month - 1], 3);
        written += 3;
        return;
    }
    const Cell block = *months;
    if (series::length_of(&block) < month) err::raise(err::INVALID_MONTHS);
    const Cell name = series::cells_of(series_node(block))[series_index(block) + static_cast<uint32_t>(month) - 1];
    if (cell::type_of(&name) != TYPE_STRING) err::raise(err::INVALID_MONTHS);
    const int32_t len = series::length_of(&name);
    const uint32_t n = len < 3 ? static_cast<uint32_t>(len < 0 ? 0 : len) : 3;
    text::append_text(out, series_node(name), series_index(name), n);
    written += n;
}

// Appends "0" digits so that the text of v stands in at least width.
size_t append_padded(node_t out, int32_t v, uint32_t width) {
    // Example: v = 7 with width 4 writes "0007" and returns 4. A width of 1 adds no padding.
    char digits[12];
    const uint32_t n = integer::to_decimal(v, digits);
    size_t written = 0;
    for (; written + n < width; written++) text::append_latin1(out, "0", 1);
    text::append_latin1(out, digits, n);
    return written + n;
}

int32_t write(const Cell* value, node_t out, int32_t limit) {
    // Writes day, month name and year joined by "-", or by "/" with a leading "-" on the year when
    // the year is negative (as in 15/Mar/-0044). It then writes "/", the local clock and a ±hh:mm
    // offset for nonzero zones. The return value is limit minus the characters written.
    uint32_t p = date_packed(value);
    double time = cell::get_double(value);
    // A clock reading that the text rounds up to midnight is written as the
    // next day at 0:00, not as 24:00, which no date text holds (the last day
    // of the calendar keeps its own date).
    if (has_time(p)) {
        const double off = zone_seconds(p & ZONE_MASK);
        if (time_type::shown_seconds(time + off) >= DAY &&
            !(year_of(p) == YEAR_MAX && month_of(p) == 12 && day_of(p) == 31)) {
            Parts d = unpack(value);
            d.days++;
            // The local clock now reads exactly 0:00 on the next day.
            d.time = -off;
            p = packed_of(d);
            time = d.time;
        }
    }
    const int32_t y = year_of(p);
    const char sep = y < 0 ? '/' : '-';
    size_t written = append_padded(out, day_of(p), 1);
    text::append_latin1(out, &sep, 1);
    written++;
    const int32_t m = month_of(p);
    // Months outside 1 to 12 are shown as January.
    write_month(out, m >= 1 && m <= 12 ? m : 1, written);
    text::append_latin1(out, &sep, 1);
    written++;
    if (y < 0) {
        text::append_latin1(out, "-", 1);
        written++;
    }
    // Years up to 99 keep four digits, so that they do not read back as
    // two-digit years of the current centuries.
    const int32_t year = y < 0 ? -y : y;
    written += append_padded(out, year, year <= 99 ? 4 : 1);
    if (has_time(p)) {
        const uint32_t zone = p & ZONE_MASK;
        text::append_latin1(out, "/", 1);
        written++;
        written += time_type::append_text(out, time + zone_seconds(zone));
        // Zone 0 writes no offset.
        if (zone) {
            const int32_t z = zone_seconds(zone);
            text::append_latin1(out, z < 0 ? "-" : "+", 1);
            const int32_t a = z < 0 ? -z : z;
            written += 1 + append_padded(out, a / 3600, 2);
            text::append_latin1(out, ":", 1);
            written += 1 + append_padded(out, a % 3600 / 60, 2);
        }
    }
    return limit - static_cast<int32_t>(written);
}


// ---- compare ----

// Dates that carry a time compare by the instant they name, whatever their
// zones; a date without time stands for its midnight UTC.
int32_t compare(const Cell* a, const Cell* b, CompareOp op) {
    // A non-date right operand gives -2. The Same op compares the stored payloads exactly.
    if (cell::type_of(b) != TYPE_DATE) return -2;
    const Parts x = unpack(a), y = unpack(b);
    if (op == CompareOp::Same) {
        return same_payload(a, b) ? 0 : 1;
    }
    // b's time seen from a's day.
    const double tb = y.time + static_cast<double>(y.days - x.days) * DAY;
    // Content equality tolerates tiny float differences via almost_equal, while ordering compares
    // the instants exactly.
    if (is_content_equality(op)) return float_type::almost_equal(x.time, tb) ? 0 : 1;
    return x.time < tb ? -1 : x.time > tb ? 1 : 0;
}

// ---- arithmetic ----

void date_math(MathOp op) {
    // The operands sit at arg_base and arg_base+1, and the result overwrites the first. An integer
    // shifts the day and keeps the clock. A time! shifts the instant and turns a date without time
    // into midnight UTC plus that amount.
    Cell* a = stack::arg_base;
    const Cell* b = a + 1;
    const uint32_t bt = cell::type_of(b);
    Parts d = unpack(a);
    const double sign = op == MathOp::Subtract ? -1 : 1;
    if (op != MathOp::Add && op != MathOp::Subtract) {
        const Cell t = datatype_cell(TYPE_DATE);
        err::raise(err::CANNOT_USE, &t);
    }
    switch (bt) {
        case TYPE_INTEGER: d.days += static_cast<int64_t>(sign) * integer_value(b); break;
        case TYPE_TIME:
            d.time += sign * cell::get_double(b);
            d.with_time = true;
            break;
        case TYPE_DATE: {
            if (op == MathOp::Add) {
                const Cell t = datatype_cell(TYPE_DATE);
                err::raise(err::NOT_RELATED, &t, words::w_add);
            }
            const Parts e = unpack(b);
            Parts r;
            // Date minus date gives whole days: the instant difference plus a's zone offset,
            // floored by carry. Example in zone 0: 2 March 01:00 minus 1 March 23:00 gives time
            // -79200, which carries to 0 days.
            r.days = d.days - e.days;
            r.time = d.time - e.time;
            r.zone = d.zone;
            carry(r);
            if (r.days > INT32_MAX || r.days < INT32_MIN) err::raise(err::OVERFLOW);
            integer::make_at(a, static_cast<int32_t>(r.days));
            return;
        }
        default: {
            const Cell t = datatype_cell(bt);
            err::raise(err::INVALID_TYPE, &t);
        }
    }
    store(d, a);
}

void add_slot() { date_math(MathOp::Add); }
void subtract_slot() { date_math(MathOp::Subtract); }

// ---- path access and pick ----

const int32_t* const FIELD_SYMBOLS[] = {
    &words::sym_date, &words::sym_year, &words::sym_month, &words::sym_day, &words::sym_zone,
    &words::sym_time, &words::sym_hour, &words::sym_minute, &words::sym_second, &words::sym_weekday,
    &words::sym_yearday, &words::sym_timezone, &words::sym_week, &words::sym_isoweek,
};

// Integers from 1 to F_ISOWEEK are field numbers as they stand. Words are matched by canonical
// symbol, with julian as another name for yearday. Anything else gives 0, meaning no field.
int32_t field_of(const Cell* element) {
    if (cell::type_of(element) == TYPE_INTEGER) {
        const int32_t i = integer_value(element);
        return i >= 1 && i <= F_ISOWEEK ? i : 0;
    }
    if (!is_all_word(cell::type_of(element))) return 0;
    if (symbol::canonical(word_symbol(element)) == symbol::canonical(words::sym_julian))
        return F_YEARDAY;
    return time_type::field_of_word(element, FIELD_SYMBOLS, F_ISOWEEK);
}

int32_t need_integer(const Cell* v) {
    if (cell::type_of(v) != TYPE_INTEGER) err::raise(err::INVALID_ARG, v);
    return integer_value(v);
}

// Sets field f of the date in c to v.
void set_field(Cell* c, int32_t f, const Cell* v) {
    // The date cases rebuild days from the original year, month and day, so excess values carry.
    // Setting year 2001 on 29 February 2000 gives 1 March.
    Parts d = unpack(c);
    const uint32_t p = date_packed(c);
    const int64_t y = year_of(p);
    const int32_t m = month_of(p), day = day_of(p);
    switch (f) {
        case F_DATE: {
            // The date and time flag come from v, while this date's time and zone are kept. A v
            // without time therefore drops the time when stored.
            if (cell::type_of(v) != TYPE_DATE) err::raise(err::INVALID_ARG, v);
            const Parts e = unpack(v);
            d.days = e.days;
            d.with_time = e.with_time;
            break;
        }
        case F_YEAR: d.days = days_of(need_integer(v), m, 1) + day - 1; break;
        case F_MONTH: {
            const int64_t n = need_integer(v);
            d.days = days_of(y + fdiv(n - 1, 12), static_cast<int32_t>(fmod_int(n - 1, 12)) + 1, 1) + day - 1;
            break;
        }
        case F_DAY: d.days = days_of(y, m, 1) + static_cast<int64_t>(need_integer(v)) - 1; break;
        case F_ZONE:
        case F_TIMEZONE: {
            const double old = zone_seconds(d.zone);
            d.zone = zone_bits(zone_value(v));
            // zone keeps the clock reading, timezone the instant; a date
            // without time reads 0:00 local or UTC respectively.
            if (!d.with_time) d.time = f == F_ZONE ? -zone_seconds(d.zone) : 0;
            else if (f == F_ZONE) d.time += old - zone_seconds(d.zone);
            d.with_time = true;
            break;
        }
        case F_TIME: {
            const uint32_t t = cell::type_of(v);
            // none removes the time, and store then clears the zone as well. A time! is read as
            // the local clock.
            if (t == TYPE_NONE) {
                d.with_time = false;
            } else if (t == TYPE_TIME) {
                d.time = cell::get_double(v) - zone_seconds(d.zone);
                d.with_time = true;
            } else {
                err::raise(err::INVALID_ARG, v);
            }
            break;
        }
        case F_HOUR:
        case F_MINUTE:
        case F_SECOND: {
            const uint32_t t = cell::type_of(v);
            double x;
            if (t == TYPE_INTEGER) x = integer_value(v);
            else if (t == TYPE_FLOAT && f == F_SECOND) x = cell::get_double(v);
            else err::raise(err::INVALID_ARG, v);
            // The fields are those of the local clock.
            const double off = zone_seconds(d.zone);
            const double local = d.time + off;
            // Hour, minute and second map to the 1, 2 and 3 fields of time_type::set_field.
            d.time = time_type::set_field(local, f - F_HOUR + 1, x) - off;
            d.with_time = true;
            break;
        }
        case F_WEEKDAY: d.days = d.days - fmod_int(d.days + 2, 7) + need_integer(v) - 1; break;
        case F_YEARDAY: d.days = jan1(y) + need_integer(v) - 1; break;
        case F_WEEK: {
            const int64_t n = need_integer(v);
            const int64_t j = jan1(y);
            // Matches week_of: n of 1 or less gives 1 January, and otherwise the Sunday that
            // starts week n. Example: if 1 January is a Wednesday, week 2 starts on day j + 4,
            // which is 5 January.
            d.days = n > 1 ? j + 7 * n - fmod_int(j + 3, 7) - 7 : j;
            break;
        }
        case F_ISOWEEK: d.days = iso_start(y) + 7 * static_cast<int64_t>(need_integer(v)) - 7; break;
        default: break;
    }
    // Works on a copy so that an OVERFLOW raised in store leaves c unchanged.
    Cell r = *c;
    store(d, &r);
    *c = r;
}

Cell* eval_path(Cell* value, const datatype::PathStep& step) {
    // A static cell, so each answer lasts only until the next call.
    static Cell answer;
    const int32_t f = field_of(step.element);
    if (!f) {
        if (step.path) err::raise(err::INVALID_PATH, step.path, step.element);
        err::raise(err::INVALID_PATH, step.element);
    }
    if (!step.new_value) return field(value, f, &answer);
    // After the change the value is passed to time_type::store_back with the step's path, parent,
    // previous and index. The answer is the assigned value, not the changed date.
    set_field(value, f, step.new_value);
    time_type::store_back(value, step.path, step.parent, step.previous, step.index);
    answer = *step.new_value;
    return &answer;
}

Cell* pick(Cell* value, int32_t index, Cell* index_cell) {
    static Cell answer;
    int32_t f = 0;
    // A word index is looked up by name, and other cells use the numeric index. Failures report
    // the given cell, or an integer cell built from index.
    if (index_cell && is_all_word(cell::type_of(index_cell))) f = field_of(index_cell);
    else if (index >= 1 && index <= F_ISOWEEK) f = index;
    if (!f) {
        const Cell i = index_cell ? *index_cell : Cell{TYPE_INTEGER, 0, static_cast<uint32_t>(index), 0};
        err::raise(err::OUT_OF_RANGE, &i);
    }
    return field(value, f, &answer);
}

// ---- random ----

Cell* random_slot(Cell* value, bool seed, bool secure, bool) {
    if (seed) {
        // The seed is the packed word plus the whole seconds, with 0 used when they fall outside
        // the integer range, wrapped to 32 bits.
        const double t = std::trunc(cell::get_double(value));
        const int32_t ti = integer::outside_integer_range(t) ? 0 : static_cast<int32_t>(t);
        random::seed(static_cast<int32_t>(date_packed(value) + static_cast<uint32_t>(ti)));
        return &shared::unset;
    }
    Parts d = unpack(value);
    // A day from the start of the calendar up to the date.
    const int64_t limit = d.days;
    // A day count of 0, or one beyond the int32 range, leaves the day as it is.
    if (limit > 0 && limit <= INT32_MAX) d.days = random::integer(secure, static_cast<int32_t>(limit)) - 1;
    else if (limit < 0 && limit >= -INT32_MAX) d.days = -(random::integer(secure, static_cast<int32_t>(-limit)) - 1);
    if (d.with_time) {
        // A random choice among the 128 zone codes, decoded and encoded again so that it passes
        // through the clamp in zone_bits. The local clock then gets a multiple of 24 seconds.
        const uint32_t bits = static_cast<uint32_t>(random::integer(secure, 128) - 1);
        d.zone = zone_bits(zone_seconds(bits));
        const double r = static_cast<double>(random::integer(secure, 3601) - 1) / 3600;
        d.time = std::floor(r * 3600) * 24 - zone_seconds(d.zone);
    }
    return store(d, value);
}

}  // namespace

void fill(datatype::Record& r) {
    // Every action slot is cleared first, so only the slots set below are filled. The integer type
    // also gets to_unix_seconds for turning dates into seconds.
    for (ActionFn& a : r.actions) a = nullptr;
    datatype::set_slot<datatype::MAKE>(r, &make);
    datatype::set_slot<datatype::RANDOM>(r, &random_slot);
    datatype::set_slot<datatype::TO>(r, &to);
    fill_same_text<&write>(r);
    datatype::set_slot<datatype::EVAL_PATH>(r, &eval_path);
    datatype::set_slot<datatype::COMPARE>(r, &compare);
    datatype::set_slot<datatype::ADD>(r, &add_slot);
    datatype::set_slot<datatype::SUBTRACT>(r, &subtract_slot);
    datatype::set_slot<datatype::PICK>(r, &pick);
    integer::neighbours.date_seconds = &to_unix_seconds;
}

}  // namespace qel::date
