#pragma once

#include "krel/jsonable.h"
#include "krel/timing/date_time.h"

#include <cstdint>
#include <string>

namespace krel
{

// major.minor.build. An odd minor number marks a release line, an even one a
// beta line.
class version_number : public jsonable
{
public:
    version_number() = default;
    version_number(int32_t major, int32_t minor, int32_t build) : major{major}, minor{minor}, build{build}
    {
    }

    void from_json(const nlohmann::json& json) override;
    void to_json(nlohmann::json& json) const override;

    int32_t major = 0;
    int32_t minor = 0;
    int32_t build = 0;
};

// One build of a product: name (lower case), version, variant flags, build
// date and free build information. Builds installer and program names, parses
// them back, and orders builds.
class product_version_info : public jsonable
{
public:
    static constexpr int32_t flag_lab = 1; // lab variant
    static constexpr int32_t flag_m = 2;   // the build number carries an "M"

    product_version_info() = default;
    product_version_info(const std::string& name, const version_number& version, int32_t flags,
                         const timing::date_time& build_date, const std::string& build_info);

    bool is_lab() const { return (flags & flag_lab) != 0; }
    bool is_m_build() const { return (flags & flag_m) != 0; }

    // "velkran[_beta]_installer_v_7_5_2871[M][_info]_show|_lab.exe"
    std::string installer_name() const;
    // The installer name without directory and extension and without "_installer".
    std::string program_name() const;

    // Fills `record` and returns true when `text` is a build name.
    static bool parse_build_name(product_version_info& record, const std::string& text);

    // The registered name of the running program; reported when nothing
    // was registered yet.
    static const std::string& get_application_name();

    // Same name and variant, and the same major number when either minor is odd.
    bool is_same_line(const product_version_info& other) const;
    bool operator<(const product_version_info& other) const;
    bool is_newer_than(const product_version_info& other) const;

    void from_json(const nlohmann::json& json) override;
    void to_json(nlohmann::json& json) const override;

    std::string name;
    int32_t flags = 0;
    version_number version;
    timing::date_time build_date;
    std::string build_info;
};

// The product code of lab builds, against which set_application_version
// tests the code it is given.
inline constexpr int32_t lab_product_code = 1;

// Registers the running program's version; only the first call has an effect.
// A build text of digits followed by one "M" sets the "M" flag.
void set_application_version(const std::string& name, int32_t major, int32_t minor, const std::string& build,
                             int32_t product_code, const timing::date_time& build_date);
const product_version_info& get_application_version();

} // namespace krel
