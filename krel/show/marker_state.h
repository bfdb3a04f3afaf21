#pragma once

#include "krel/serializable.h"

#include <cstdint>
#include <iosfwd>
#include <string>

namespace krel::show
{

// The data of a marker clip (media mode 23).
class marker_state : public serializable<marker_state>
{
  public:
    virtual ~marker_state() = default;

    // The "marker_state" element: id, sub_id and the notes as escaped text.
    virtual std::ostream& write(std::ostream& os) const;
    // Reads that element; a stream whose next element has another name is
    // left where it was.
    virtual void read(std::istream& is);

    // The id, a full stop and the sub id: "3.1".
    std::string get_label() const;

    int32_t id = 0;
    int32_t sub_id = 0;
    std::string notes = "Notes";
};

} // namespace krel::show
