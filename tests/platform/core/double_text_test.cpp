#include "core/double_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <ogrsf_frmts.h>

#include "support/test_paths.h"

namespace {

std::string Printf(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.16g", v);
    return buf;
}

std::string Ours(double v) {
    char buf[kDouble16TextMax];
    return std::string(buf, FormatDouble16(v, buf));
}

double FromBits(uint64_t bits) {
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

constexpr double kInf = std::numeric_limits<double>::infinity();

// Values at the edges of the integer paths: the point's place, rounding carries and ties, the
// change to the exponent form, and values the shortcut leaves to the general formatter.
const double kCases[] = {
    // Integers.
    0.0, 1.0, -1.0, 7.0, 10.0, 100.0, -180.0, 360.0, 65536.0, 4294967296.0, 1e15, 1e15 + 1,
    9007199254740992.0, 9007199254740993.0, 9999999999999998.0, 999999999999999.9,
    // Negative zero and the denormals.
    -0.0, 5e-324, -5e-324, 2.2250738585072009e-308, std::numeric_limits<double>::min(),
    std::numeric_limits<double>::denorm_min() * 12345,
    // 1e16 and beyond: the exponent form, two exponent digits at least.
    1e16, 1e16 + 2, 12345678901234567.0, 123456789012345678.0, 1e21, 1e22, 1e23, 1e100, 1e300,
    std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest(),
    // Small values on both sides of the exponent form's start.
    1e-4, 1.5e-4, 0.00012345678901234567, 9.9999999999999995e-5, 1e-5, 1e-7, 1.2345e-7,
    9.99999999999999e-8, 1e-8, 1e-100,
    // 15, 16 and 17 significant digits, and rounding that carries into a new digit.
    0.1, 0.2, 0.3, 0.30000000000000004, 1.0 / 3.0, -2.0 / 3.0, 2.5, 4.35, 52.520008, 13.404954,
    123456789012345.6, 1234567890123456.5, 1234567890123457.5, 0.9999999999999999,
    9.9999999999999995, 99.999999999999995, 1.0000000000000002, 3.141592653589793,
    2.718281828459045, -179.99999999999997, 1234567.125, 0.1 + 0.7,
    // The special values, as printf writes them.
    kInf, -kInf, std::nan(""), -std::nan("")};

TEST(FormatDouble16, TableOfValuesMatchesPrintf) {
    for (double v : kCases) EXPECT_EQ(Ours(v), Printf(v)) << Printf(v);
}

TEST(FormatDouble16, KnownTexts) {
    EXPECT_EQ(Ours(1e16), "1e+16");
    EXPECT_EQ(Ours(1e-5), "1e-05");
    EXPECT_EQ(Ours(-0.0), "-0");
    EXPECT_EQ(Ours(0.0001), "0.0001");
    EXPECT_EQ(Ours(123456789012345678.0), "1.234567890123457e+17");
    EXPECT_EQ(Ours(1e300), "1e+300");
    EXPECT_EQ(Ours(-kInf), "-inf");
}

// Random bit patterns of every exponent, and random coordinates of every magnitude a writer
// meets, each with its neighbours one unit in the last place away.
TEST(FormatDouble16, RandomValuesMatchPrintf) {
    std::mt19937_64 gen(20261228);
    std::uniform_real_distribution<double> coordinate(-20037508.0, 20037508.0);
    std::uniform_int_distribution<int> scale(-12, 17);
    int mismatches = 0;
    for (int i = 0; i < 200000 && mismatches < 10; ++i) {
        const double values[] = {FromBits(gen()), coordinate(gen) * std::pow(10.0, scale(gen))};
        for (double v : values) {
            for (double near : {v, std::nextafter(v, kInf), std::nextafter(v, -kInf)}) {
                if (Ours(near) != Printf(near)) {
                    ADD_FAILURE() << Ours(near) << " != " << Printf(near);
                    ++mismatches;
                }
            }
        }
    }
}

void CollectPoints(const OGRGeometry* geometry, std::vector<double>& out) {
    if (!geometry) return;
    const OGRwkbGeometryType type = wkbFlatten(geometry->getGeometryType());
    if (type == wkbPoint) {
        const OGRPoint* point = geometry->toPoint();
        out.push_back(point->getX());
        out.push_back(point->getY());
    } else if (OGR_GT_IsCurve(type)) {
        const OGRSimpleCurve* curve = dynamic_cast<const OGRSimpleCurve*>(geometry);
        if (!curve) return;
        for (int i = 0; i < curve->getNumPoints(); ++i) {
            out.push_back(curve->getX(i));
            out.push_back(curve->getY(i));
        }
    } else if (type == wkbPolygon) {
        for (const OGRLinearRing* ring : *geometry->toPolygon()) CollectPoints(ring, out);
    } else if (OGR_GT_IsSubClassOf(type, wkbGeometryCollection)) {
        for (const OGRGeometry* part : *geometry->toGeometryCollection()) CollectPoints(part, out);
    }
}

// Every coordinate and every real attribute value of the test data, the numbers the writers
// write most.
TEST(FormatDouble16, EveryValueOfTheTestDataMatchesPrintf) {
    GDALAllRegister();
    GDALDatasetUniquePtr ds(GDALDataset::Open(TestPath("data/natural-earth.gpkg").c_str(),
                                              GDAL_OF_VECTOR | GDAL_OF_READONLY));
    ASSERT_TRUE(ds);
    std::vector<double> values;
    for (OGRLayer* layer : ds->GetLayers()) {
        for (const auto& feature : *layer) {
            CollectPoints(feature->GetGeometryRef(), values);
            for (int i = 0; i < feature->GetFieldCount(); ++i) {
                if (feature->GetFieldDefnRef(i)->GetType() == OFTReal &&
                    feature->IsFieldSetAndNotNull(i))
                    values.push_back(feature->GetFieldAsDouble(i));
            }
        }
    }
    ASSERT_GT(values.size(), 100000u);
    size_t mismatches = 0;
    for (double v : values) {
        if (Ours(v) != Printf(v) && ++mismatches <= 10)
            ADD_FAILURE() << Ours(v) << " != " << Printf(v);
    }
    EXPECT_EQ(mismatches, 0u);
}

}  // namespace
