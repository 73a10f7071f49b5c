"""The library's WFS client, driven by `ostrel fetch`, reads this project's own WFS 2.0 engine
(ExtendedWfs "true") at 1.0.0 and 1.1.0 as it reads the classic engine: every layer of
natural-earth.gpkg, the table without geometry included, lands in a GeoPackage table with the
source's count, values and geometries, also within a BBOX; what the client reads is valid."""

import concurrent.futures
import os
import tempfile

import harness
import test_client_fetch as fetching

# Layers also read within a box: one of each geometry kind, in WGS 84 (the engine reads a BBOX
# without a system name as WGS 84, where the classic engine takes the layer's own system).
BOX_LAYERS = ("countries", "rivers", "airports", "ports")


def by_source_ids(source, path, name):
    """The copied rows keyed by the source ids. The engine publishes no id property, so the copy
    numbers its rows itself, in the answer's order, which is the source's id order."""
    copied = fetching.copied_rows(path, name, key="OBJECTID")
    assert len(copied) == len(source), (name, len(copied), len(source))
    return dict(zip(sorted(source), (copied[k] for k in sorted(copied))))


def check_engine(env, folder, tmp):
    with harness.Server(sets={"ExtendedWfs": "true"}) as server:
        r = server.wfs("SERVICE=WFS&REQUEST=GetCapabilities&VERSION=2.0.0")
        assert r.status == 200 and "VORNGEOJSON" in r.text(), "not the WFS 2.0 engine"
        fetching.check_answers_valid(server, folder)
        runs = [(version, name, None) for version in ("1.0.0", "1.1.0")
                for name in fetching.LAYERS]
        runs += [(version, name, fetching.box_of(name)) for version in ("1.0.0", "1.1.0")
                 for name in BOX_LAYERS]

        def copy(run):
            version, name, box = run
            # One GeoPackage per copy: the copies run side by side.
            out = os.path.join(folder, "engine_%s_%s_%s.gpkg" % (version, name,
                                                                  "box" if box else "all"))
            args = ["--version", version]
            if box:
                args += ["--bbox", ",".join(repr(v) for v in box)]
            r = fetching.fetch(env, server.endpoint, name, out, *args)
            assert r.returncode == 0, (version, name, r.stderr.decode()[-2000:])
            source = fetching.source_rows(name, box)
            fetching.compare(name, source, by_source_ids(source, out, name),
                             "engine %s%s" % (version, " bbox" if box else ""))

        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            list(pool.map(copy, runs))
        assert fetching.leftovers(tmp) == [], fetching.leftovers(tmp)


def test():
    harness.require_service_class()
    with tempfile.TemporaryDirectory() as folder:
        tmp = os.path.join(folder, "tmp")
        os.mkdir(tmp)
        registry = harness.Registry()
        try:
            env = dict(registry.env)
            env["TMPDIR"] = tmp
            check_engine(env, folder, tmp)
        finally:
            registry.close()


if __name__ == "__main__":
    harness.run(test)
