// Coordinates of the text writers read out of platform geometries into reused storage, so a
// writer can put a ring in the orientation its format expects.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "com/types.h"
#include "geometry/geometry.h"
#include "geometry/point.h"

struct ExportCoord {
    double x, y, z;
};

class ExportPoints {
  public:
    ExportPoints();

    // The coordinates of a point geometry; false when it is not a point.
    static bool ReadPoint(IGeometry* point, bool z, ExportCoord& out);
    // The points of a multipoint, path or ring; false when it holds no point collection.
    bool Read(IGeometry* points, bool z);
    const std::vector<ExportCoord>& Points() const { return m_points; }
    // Whether the points read turn clockwise (x east, y north); false for no area.
    bool Clockwise() const;
    // The points read in order, or last to first when reversed, each through append.
    template <class Append>
    void ForEach(bool reversed, Append append) const {
        const size_t n = m_points.size();
        for (size_t i = 0; i < n; ++i) append(i, m_points[reversed ? n - 1 - i : i]);
    }

  private:
    ComPtr<IPoint> m_scratch;
    std::vector<ExportCoord> m_points;
};

// Texts made once per name and found again in the order they are asked for: the per-property
// texts of a feature type (keys, tags), since every feature asks for them in the same order.
class NameTexts {
  public:
    void Clear() {
        m_entries.clear();
        m_cursor = 0;
    }
    // Call at each feature's start.
    void Rewind() { m_cursor = 0; }
    template <class Make>
    const std::string& Get(std::u16string_view name, Make make) {
        if (m_cursor >= m_entries.size() || m_entries[m_cursor].name != name) {
            size_t found = 0;
            while (found < m_entries.size() && m_entries[found].name != name) ++found;
            if (found == m_entries.size()) {
                m_entries.push_back({std::u16string(name), std::string()});
                make(m_entries.back().text);
            }
            m_cursor = found;
        }
        return m_entries[m_cursor++].text;
    }

  private:
    struct Entry {
        std::u16string name;
        std::string text;
    };
    std::vector<Entry> m_entries;
    size_t m_cursor = 0;
};
