#!/usr/bin/env python3
"""Takes the Linux window's pictures for docs/: the real program under Xvfb, caught while it
downloads a file the server holds back, in English and Korean at 96 DPI and in English at
192 DPI (Xft.dpi, as a desktop set to 200 % reports it).

Usage: window_pictures.py BUILD_FOLDER OUT_FOLDER [NAME=LANG:DPI ...]
Names given take the place of the three."""
import http.server
import os
import subprocess
import sys
import tempfile
import threading
import time

PICTURES = {"linux-english": ("C.UTF-8", 96), "linux-korean": ("ko_KR.UTF-8", 96), "linux-192": ("C.UTF-8", 192)}
BIG = 10 * 1024 * 1024


def release(folder):
    """setup.exe comes whole; data/big.bin only begins, so the window stays on it."""
    os.makedirs(f"{folder}/upd/data")
    with open(f"{folder}/upd/setup.exe", "wb") as out:
        out.write(b"MZ" + b"\0" * 11)
    with open(f"{folder}/upd/list.txt", "wb") as out:
        out.write(b"setup.exe\r\ndata/big.bin\r\n")


def server(folder, started, held):
    class Handler(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, directory=folder, **kwargs)

        def do_GET(self):
            if not self.path.endswith("/big.bin"):
                return super().do_GET()
            self.send_response(200)
            self.send_header("Content-Length", str(BIG))
            self.end_headers()
            self.wfile.write(b"\0" * (BIG // 2))
            self.wfile.flush()
            started.set()
            held.wait(60)

        def log_message(self, *args):
            pass

    httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    httpd.daemon_threads = True
    threading.Thread(target=httpd.serve_forever, daemon=True).start()
    return httpd


def display(dpi):
    """An Xvfb of its own, reporting dpi through Xft.dpi as desktops do."""
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "2048x1536x24", "-nolisten", "tcp", "-noreset"], pass_fds=(write,))
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            raise SystemExit("Xvfb did not start")
        number += chunk
    os.close(read)
    name = f":{number.decode().strip()}"
    subprocess.run(["xprop", "-display", name, "-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER", f"Xft.dpi:\t{dpi}\n"], check=True)
    return xvfb, name


def window_id(name):
    for _ in range(200):
        found = subprocess.run(["xwininfo", "-display", name, "-name", "Corvane"], capture_output=True, text=True)
        for line in found.stdout.splitlines():
            if "Window id:" in line:
                return line.split()[3]
        time.sleep(0.05)
    raise SystemExit("the window did not appear")


def take(build, path, lang, dpi):
    with tempfile.TemporaryDirectory() as scratch:
        release(f"{scratch}/server")
        os.makedirs(f"{scratch}/run")
        os.makedirs(f"{scratch}/bin")
        with open(f"{scratch}/bin/xdg-open", "w") as standin:
            standin.write("#!/bin/sh\nexit 0\n")
        os.chmod(f"{scratch}/bin/xdg-open", 0o755)
        started, held = threading.Event(), threading.Event()
        httpd = server(f"{scratch}/server", started, held)
        xvfb, name = display(dpi)
        env = dict(os.environ, DISPLAY=name, LANG=lang, LC_ALL=lang, QT_QPA_PLATFORM="xcb", PATH=f"{scratch}/bin:{os.environ['PATH']}")
        env.pop("QT_SCALE_FACTOR", None)
        url = f"http://127.0.0.1:{httpd.server_address[1]}/upd/list.txt"
        corvane = None
        try:
            corvane = subprocess.Popen([f"{build}/corvane", url], cwd=f"{scratch}/run", env=env, stdout=subprocess.DEVNULL)
            window = window_id(name)
            if not started.wait(30):
                raise SystemExit("the download did not begin")
            time.sleep(1.0)  # the window shows the file's name and bars
            subprocess.run(["import", "-display", name, "-window", window, path], check=True)
        finally:
            held.set()
            if corvane:
                corvane.terminate()
                corvane.wait()
            httpd.shutdown()
            xvfb.terminate()
            xvfb.wait()
    print(path)


if __name__ == "__main__":
    build, out = os.path.abspath(sys.argv[1]), sys.argv[2]
    wanted = {} if sys.argv[3:] else dict(PICTURES)
    for extra in sys.argv[3:]:
        picture, setting = extra.split("=")
        lang, dpi = setting.split(":")
        wanted[picture] = (lang, int(dpi))
    for picture, (lang, dpi) in wanted.items():
        take(build, f"{out}/{picture}.png", lang, dpi)
