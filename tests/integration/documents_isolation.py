#!/usr/bin/env python3
"""PDFs that cost much to read, through vorn-probe: one that needs gigabytes
fails with its text while the app stays small; eight slow ones leave the app
answering at once; quitting during them is prompt and leaves no reader."""
import os, shutil, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.dirname(__file__))
from quit_timing import Probe, eventually, xdg_env  # noqa: E402

probe_bin, generator, build_resources = sys.argv[1:4]
QUIT_BOUND_S = 5.0  # the goal is 1 s; the sanitizer build and a busy machine get room
tmp = tempfile.mkdtemp()
env = xdg_env(tmp)
# A resources folder of its own, so that the readers it starts are known by their command line.
resources = os.path.join(tmp, "resources")
os.makedirs(resources)
for name in ("native-bin", "libvorn-pdf-engine.so"):
    os.symlink(os.path.join(build_resources, name), os.path.join(resources, name))
nested, image = os.path.join(tmp, "nested.pdf"), os.path.join(tmp, "image.pdf")
subprocess.run([sys.executable, generator, "nested", nested], check=True)
subprocess.run([sys.executable, generator, "image", image], check=True)


def readers():
    """Pids of the live (not zombie) reader programs started for this test's resources."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            cmdline = open("/proc/%s/cmdline" % pid, "rb").read().split(b"\0")
            state = open("/proc/%s/stat" % pid).read().rsplit(")", 1)[1].split()[0]
        except OSError:
            continue
        if len(cmdline) > 2 and cmdline[0].endswith(b"vorn-pdf-reader") and cmdline[2] == resources.encode():
            found.append((int(pid), state))
    return found


def peak_rss_mib(pid):
    for line in open("/proc/%d/status" % pid):
        if line.startswith("VmHWM:"):
            return int(line.split()[1]) / 1024
    raise AssertionError("no VmHWM")


probe = None
try:
    probe = Probe(probe_bin, ["--resources", resources], env, os.path.join(tmp, "log"))

    # 1. 2.5 KB that would take gigabytes: refused with the PDF failure text, the app stays small.
    _, out = probe.answer(probe.send("upload_context_attachment", {"filePath": nested, "token": None}), 120)
    assert out.get("err", "").startswith("Couldn't open this PDF: "), out
    peak = peak_rss_mib(probe.proc.pid)
    print("nested PDF: %s; app peak RSS %.0f MiB" % (out["err"], peak))
    assert peak < 1024, peak  # the sanitizer build's own size included; read in the app it took over 4 GiB
    assert probe.answer(probe.send("get_context_attachments"), 30)[1] == {"id": probe.sent, "ok": []}

    # 2. Eight slow imports at once: the app still answers at once.
    imports = [probe.send("upload_context_attachment", {"filePath": image, "token": None}) for _ in range(8)]
    eventually(lambda: len(readers()) == 8)
    time.sleep(1)
    start = time.monotonic()
    at, out = probe.answer(probe.send("get_auth_state"), 30)
    print("get_auth_state during 8 slow imports: %.3f s" % (at - start))
    assert "ok" in out, out
    assert at - start < 2.0, at - start
    left = probe.lines.queue
    assert not any(o.get("id") in imports for _, o in list(left)), "an import ended early"

    # 3. Quit while they read: prompt, and every reader is gone.
    pids = [pid for pid, _ in readers()]
    assert len(pids) == 8, pids
    took = probe.quit()
    print("quit during 8 PDF imports: %.3f s" % took)
    assert took < QUIT_BOUND_S, took
    assert readers() == [], readers()
    for pid in pids:
        assert not os.path.exists("/proc/%d" % pid), "reader %d is still there" % pid
    print("documents isolation: ok")
finally:
    if probe:
        probe.kill()
    shutil.rmtree(tmp, ignore_errors=True)
