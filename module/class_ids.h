// Class ids of the library's COM classes, as the object map lists them.
#pragma once

#include "com/types.h"

// The object map keeps the address of each constant, not a copy; static storage keeps that address
// valid, and inline gives every source file the same object. COM clients ask for a class by this
// value, so an existing id must not change. The first group becomes Data1, whose low bits pick the
// start slot in ClassIdHash: with 64 slots, E3743059 starts at slot 25.
inline constexpr CLSID CLSID_Ostrel = KwGuid("E3743059-D297-4C6A-9A4A-30BDF5035F2D");
inline constexpr CLSID CLSID_WFSGetCapabilities = KwGuid("7A0D8A0B-DEB4-4A8E-96B9-B79820382FC8");
inline constexpr CLSID CLSID_WFSGetCapabilitiesResp =
    KwGuid("5AAA537C-5CC7-48BB-A46B-EFEB8444C006");
inline constexpr CLSID CLSID_WFSFeatureTypeDescription =
    KwGuid("89CF0CAF-7B59-45EB-877E-78D465C5DA8F");
inline constexpr CLSID CLSID_WFSGetFeature = KwGuid("40465A57-645D-443C-9E78-F7139920C145");
inline constexpr CLSID CLSID_WFSDescribeFeatureType =
    KwGuid("0DA340D3-D077-46B1-B363-23BD84A0B727");
inline constexpr CLSID CLSID_GMLFeatureType = KwGuid("37608A33-19FF-4712-BFFA-595C4FD645B5");
inline constexpr CLSID CLSID_GMLFeature = KwGuid("793DC79D-040D-4DD0-B290-E2CFFBA127F2");
inline constexpr CLSID CLSID_GMLFeatureCollection = KwGuid("B78FBF89-AA64-462D-AA99-9C743C8FD341");
inline constexpr CLSID CLSID_WFSTransactionResp = KwGuid("ABF34300-1F77-4B85-A192-DCDEAEA4244A");
inline constexpr CLSID CLSID_WFSInsertedFeature = KwGuid("899385F2-8188-4482-9199-007ADC7182E7");
inline constexpr CLSID CLSID_OGCFilter = KwGuid("6E935A83-03BC-45BE-8C53-28D438AAC412");
inline constexpr CLSID CLSID_WFSQuery = KwGuid("A76628E7-CF2D-4C32-8B19-0AA325F28DF0");
inline constexpr CLSID CLSID_WFSLockManager = KwGuid("5D733DC1-324A-4B30-8360-449BCF6EB22F");
inline constexpr CLSID CLSID_WFSNameManager = KwGuid("A836B079-8672-4BFD-8289-1D2A5D806181");
// Shares start slot 39 with WFSQuery (67 and E7 hex have the same low six bits). WFSQuery comes
// earlier in the object map and takes 39, so this one goes to 40.
inline constexpr CLSID CLSID_OGCFilterTemporalOperation =
    KwGuid("B5906667-6F98-40A2-85C6-1A86525572DD");
inline constexpr CLSID CLSID_OGCFilterSpatialOperation =
    KwGuid("434E1994-DBD4-419B-AC2C-B0E5000C3A92");
// Starts at slot 40, which the displaced OGCFilterTemporalOperation already holds, so it lands in
// 41 and Find compares two ids to reach it.
inline constexpr CLSID CLSID_OGCFilterCompOperIsBetween =
    KwGuid("DBCC5028-40F6-41B8-8569-1951F8341287");
inline constexpr CLSID CLSID_OGCFilterCompOperIsLike =
    KwGuid("222A27F4-2087-43BB-AE5E-48805A1A47C7");
inline constexpr CLSID CLSID_OGCFilterCompOperIsNull =
    KwGuid("565182AB-EC5E-4F76-9D99-8C7BC29DF3C9");
inline constexpr CLSID CLSID_OGCFilterExpBinary = KwGuid("261D7697-D7DC-4475-93D0-7093833DBB66");
inline constexpr CLSID CLSID_OGCFilterExpFunction = KwGuid("715E47FC-CC7E-473C-B25F-9635DCF3BF15");
inline constexpr CLSID CLSID_OGCFilterLogicalOperation =
    KwGuid("FD90348A-AEB0-47B3-A93D-C6B56C726048");
inline constexpr CLSID CLSID_OGCFilterObjectIDs = KwGuid("B6A60316-3A73-4DEF-A496-09ED52E73CC6");
inline constexpr CLSID CLSID_OGCFilterCompOper = KwGuid("561A4AC5-364E-4CD8-A76B-C2CF4DC3FA38");
inline constexpr CLSID CLSID_OGCFilterExpLiteral = KwGuid("84E8DEC7-B762-4A69-A7F7-370A9269E02E");
// Starts at slot 1 like WFSLockManager, which is inserted first, and so ends up in slot 2.
inline constexpr CLSID CLSID_OGCFilterExpPropertyName =
    KwGuid("4ACDA141-B45D-4341-9310-B205D934B54C");
inline constexpr CLSID CLSID_WFSClient = KwGuid("D249CECE-8262-4103-99A0-928E3960F503");
