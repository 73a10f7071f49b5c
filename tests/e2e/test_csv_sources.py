"""CSV sources whose coordinate system comes from a shapefile's .prj (ESRI WKT, no EPSG
authority): points from X/Y columns typed by a .csvt, and points from a WKT column. Both engines
publish them under EPSG:4326 in every version, GDAL's BBOX finds the features OGR finds in the
file, and ogr2ogr's copy keeps EPSG:4326 and the same geometries. A CSV without any system is
left out by both engines, and named once when the service starts."""

import os
import re
import subprocess
import tempfile

import harness

SPAT = (-5.0, 42.0, 5.0, 48.0)
CAPABILITIES_CRS = {
    "1.0.0": r"<(?:wfs:)?SRS>([^<]*)<",
    "1.1.0": r"<(?:wfs:)?DefaultSRS>([^<]*)<",
    "2.0.0": r"<(?:wfs:)?DefaultCRS>([^<]*)<",
}


def esri_wgs84():
    from osgeo import osr
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(4326)
    srs.MorphToESRI()
    return srs.ExportToWkt()


def make_sources(folder):
    """{name: path of the CSV}: X/Y points with .csvt and .prj, WKT points with .prj, and X/Y
    points without any system."""
    points = [(-10 + i * 1.25, 40 + i * 0.5) for i in range(23)]
    paths = {}
    for name, prj in (("xy", True), ("bare", False)):
        path = os.path.join(folder, name, "%s.csv" % name)
        os.makedirs(os.path.dirname(path))
        with open(path, "w") as f:
            f.write("id,label,X,Y\n")
            for i, (x, y) in enumerate(points):
                f.write("%d,p%d,%r,%r\n" % (i, i, x, y))
        with open(path[:-4] + ".csvt", "w") as f:
            f.write("Integer,String,CoordX,CoordY\n")
        if prj:
            with open(path[:-4] + ".prj", "w") as f:
                f.write(esri_wgs84())
        paths[name] = path
    path = os.path.join(folder, "wkt", "wkt.csv")
    os.makedirs(os.path.dirname(path))
    with open(path, "w") as f:
        f.write("WKT,id,label\n")
        for i, (x, y) in enumerate(points):
            f.write('"POINT (%r %r)",%d,w%d\n' % (x, y, i, i))
    with open(path[:-4] + ".prj", "w") as f:
        f.write(esri_wgs84())
    paths["wkt"] = path
    return paths


def points_of(path, layer_name=None, spat=None):
    from osgeo import ogr
    ds = ogr.Open(path)
    layer = ds.GetLayerByName(layer_name) if layer_name else ds.GetLayer(0)
    if spat:
        layer.SetSpatialFilterRect(*spat)
    out = []
    for f in layer:
        g = f.GetGeometryRef()
        out.append((round(g.GetX(), 9), round(g.GetY(), 9)) if g else None)
    srs = layer.GetSpatialRef()
    code = None
    if srs is not None:
        srs.AutoIdentifyEPSG()
        code = srs.GetAuthorityCode(None)
    return sorted(out, key=str), code


def check_source(server, engine, name, path, folder, failures):
    where = "%s %s" % (engine, name)
    for version, pattern in CAPABILITIES_CRS.items():
        r = server.wfs("SERVICE=WFS&REQUEST=GetCapabilities&VERSION=%s" % version)
        harness.assert_valid_xml(r)
        names = re.findall(pattern, r.text())
        if len(names) != 1 or not names[0].endswith("4326") or ":4326" not in names[0]:
            failures.append("%s %s: capabilities name the system %s" % (where, version, names))
    want, _ = points_of(path, spat=SPAT)
    for version in ("1.1.0", "2.0.0"):
        got, _ = points_of("WFS:%s?VERSION=%s" % (server.endpoint, version), spat=SPAT)
        if got != want or not want:
            failures.append("%s %s: GDAL's BBOX found %d %s, OGR %d %s" % (
                where, version, len(got), got[:2], len(want), want[:2]))
    copy = os.path.join(folder, "%s-%s.gpkg" % (engine, name))
    run = subprocess.run(["ogr2ogr", "-f", "GPKG", copy, "WFS:%s" % server.endpoint,
                          "vorn:%s" % name, "-nln", name], stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT)
    if run.returncode != 0:
        failures.append("%s: ogr2ogr failed: %s" % (where, run.stdout.decode()[-500:]))
        return
    got, code = points_of(copy, name)
    want, _ = points_of(path)
    if code != "4326" or got != want:
        failures.append("%s: ogr2ogr's copy has EPSG %s and %s, the file %s" % (
            where, code, got[:2], want[:2]))


def test():
    harness.require_service_class()
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        paths = make_sources(folder)
        for engine, extended in (("classic", "false"), ("wfs2", "true")):
            for name in ("xy", "wkt"):
                with harness.Server(config=paths[name], workers=2,
                                    sets={"ExtendedWfs": extended}) as server:
                    check_source(server, engine, name, paths[name], folder, failures)
            # Without a system: left out by both engines, named once for all workers.
            with harness.Server(config=paths["bare"], workers=3,
                                sets={"ExtendedWfs": extended}) as server:
                for version in CAPABILITIES_CRS:
                    r = server.wfs("SERVICE=WFS&REQUEST=GetCapabilities&VERSION=%s" % version)
                    if re.search(rb"Name>(vorn:)?bare<", r.body):
                        failures.append("%s %s: the table without a system is published" % (
                            engine, version))
                said = [l for l in server.output().splitlines()
                        if "The table bare will not be exposed" in l]
                if len(said) != 1:
                    failures.append("%s: the table without a system is named %d times" % (
                        engine, len(said)))
    assert not failures, "\n".join(failures)


if __name__ == "__main__":
    harness.run(test)
