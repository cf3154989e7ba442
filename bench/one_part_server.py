#!/usr/bin/env python3
"""Serves a folder on 127.0.0.1 the way some object stores answer ranges: one range as a 206 of
that range, several as a single 206 part running from the first range's start to the file's
end. Logs each request's line and the bytes sent (head and body) to LOG, tab-separated.
Usage: one_part_server.py FOLDER PORT LOG"""
import http.server
import os
import re
import sys

FOLDER, PORT, LOG = sys.argv[1], int(sys.argv[2]), sys.argv[3]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send(self, status, headers, body, sent_from=None):
        head = f"HTTP/1.1 {status} X\r\n" + "".join(f"{k}: {v}\r\n" for k, v in headers) + "\r\n"
        data = head.encode()
        try:
            self.wfile.write(data)
            written = len(data)
            if self.command != "HEAD":
                for piece in body:
                    self.wfile.write(piece)
                    written += len(piece)
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True
        finally:
            with open(LOG, "a") as log:
                log.write(f"{self.command} {self.path}\t{status}\t{written}\n")

    def do_TRACE(self):
        self.send(405, [("Content-Length", "0")], [])

    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        path = os.path.join(FOLDER, self.path.split("?")[0].lstrip("/"))
        if not os.path.isfile(path):
            self.send(404, [("Content-Length", "0")], [])
            return
        size = os.path.getsize(path)
        spans = re.findall(r"(\d+)-(\d*)", self.headers.get("Range", ""))
        first, last = 0, size - 1
        status = 200
        if spans:
            status = 206
            first = int(spans[0][0])
            last = int(spans[0][1]) if len(spans) == 1 and spans[0][1] else size - 1
            last = min(last, size - 1)
        headers = [("Content-Length", str(last - first + 1)), ("ETag", f'"{os.stat(path).st_mtime_ns}"')]
        if status == 206:
            headers.append(("Content-Range", f"bytes {first}-{last}/{size}"))

        def chunks():
            with open(path, "rb") as f:
                f.seek(first)
                left = last - first + 1
                while left > 0:
                    piece = f.read(min(65536, left))
                    if not piece:
                        break
                    left -= len(piece)
                    yield piece

        self.send(status, headers, chunks())


http.server.ThreadingHTTPServer(("127.0.0.1", PORT), Handler).serve_forever()
