#!/usr/bin/env python3
"""Quitting while the updater waits on the network, through vorn-probe against
the local test services: a feed that never answers and a package that comes
slowly both let the app end at once, and a cut download leaves nothing beside
the installed copy."""
import json, os, shutil, subprocess, sys, tempfile, time, urllib.request

sys.path.insert(0, os.path.dirname(__file__))
from quit_timing import Probe, eventually, xdg_env  # noqa: E402

services_bin, probe_bin = sys.argv[1:3]
QUIT_BOUND_S = 5.0  # the goal is 1 s; the sanitizer build and a busy machine get room
tmp = tempfile.mkdtemp()
env = xdg_env(tmp)
services = subprocess.Popen([services_bin], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
base = services.stdout.readline().strip()
assert base.startswith("http://127.0.0.1:"), base


def control(path, body=None):
    data = None if body is None else json.dumps(body).encode()
    request = urllib.request.Request(base + path, data=data, headers={"Content-Type": "application/json"},
                                     method="GET" if body is None else "POST")
    with urllib.request.urlopen(request, timeout=10) as reply:
        return json.loads(reply.read() or b"null")


def requested(path):
    return any(r["path"] == path for r in control("/__control/requests"))


# An installable copy (bin/ and resources/, no build folder) and a release on offer.
copy = os.path.join(tmp, "apps", "vorn")
os.makedirs(os.path.join(copy, "bin"))
os.makedirs(os.path.join(copy, "resources"))
package = os.path.join(tmp, "release.tar.gz")
with open(package, "wb") as f:
    f.write(os.urandom(1 << 20))
env["VORN_UPDATER_PUBKEY_DEV"] = control("/__control/update/key")["publicKey"]
env["VORN_UPDATER_ENDPOINT_DEV"] = base + "/updates/feed?current={{current_version}}"

probe = None
try:
    # 1. A feed that never answers.
    control("/__control/script", {"method": "GET", "path": "/updates/feed", "replies": [{"stall": True}]})
    probe = Probe(probe_bin, ["--resources", os.path.join(copy, "resources")], env, os.path.join(tmp, "log"))
    probe.send("check_for_update", window="update")
    eventually(lambda: requested("/updates/feed"))
    time.sleep(1)
    took = probe.quit()
    print("quit during a stalled update check: %.3f s" % took)
    assert took < QUIT_BOUND_S, took

    # 2. A package that comes 1 KiB every 2 s.
    control("/__control/reset", {})
    control("/__control/update", {"version": "9.9.9", "packageFile": package, "parts": 1024, "pauseMs": 2000})
    probe = Probe(probe_bin, ["--resources", os.path.join(copy, "resources")], env, os.path.join(tmp, "log"))
    probe.send("install_update", window="update")
    eventually(lambda: requested("/updates/package"))
    time.sleep(3)
    took = probe.quit()
    print("quit during an update download: %.3f s" % took)
    assert took < QUIT_BOUND_S, took
    left = sorted(set(os.listdir(os.path.dirname(copy))) - {"vorn"})
    assert left == [], left
    assert sorted(os.listdir(copy)) == ["bin", "resources"], os.listdir(copy)
    print("update quit: ok")
finally:
    if probe:
        probe.kill()
    services.stdin.close()
    services.wait(timeout=30)
    shutil.rmtree(tmp, ignore_errors=True)
