#!/usr/bin/env python3
"""A relay that cuts connections: listens on 127.0.0.1, forwards each connection to an upstream
server, and closes it once a random number of reply bytes (between --least and --most) has gone
back to the client. Appends "TARGET BYTES" to --log for every request, BYTES being the reply
bytes the client got for it (requests are never pipelined, so each reply belongs to the request
before it). Prints its port, then runs until killed."""
import argparse
import asyncio
import random


async def pipe_requests(reader, writer, state):
    while True:
        data = await reader.read(65536)
        if not data:
            break
        state["buffer"] += data
        while b"\r\n" in state["buffer"]:
            line, _, state["buffer"] = state["buffer"].partition(b"\r\n")
            parts = line.split(b" ")
            if len(parts) == 3 and parts[2].startswith(b"HTTP/"):
                state["finish"]()
                state["target"] = parts[1].decode("latin-1")
        writer.write(data)
        await writer.drain()


async def relay(client_reader, client_writer, args):
    budget = random.randint(args.least, args.most)
    try:
        up_reader, up_writer = await asyncio.open_connection("127.0.0.1", args.upstream)
    except OSError:
        client_writer.close()
        return
    state = {"buffer": b"", "target": None, "bytes": 0}

    def finish():
        if state["target"] is not None:
            with open(args.log, "a") as log:
                log.write(f"{state['target']} {state['bytes']}\n")
        state["target"], state["bytes"] = None, 0

    state["finish"] = finish
    async def pipe_replies():
        nonlocal budget
        while budget > 0:
            data = await up_reader.read(min(65536, budget))
            if not data:
                break
            budget -= len(data)
            state["bytes"] += len(data)
            client_writer.write(data)
            await client_writer.drain()

    # Whichever side ends first (the budget spent, the server or the client gone) ends both.
    tasks = [asyncio.ensure_future(pipe_requests(client_reader, up_writer, state)),
             asyncio.ensure_future(pipe_replies())]
    try:
        await asyncio.wait(tasks, return_when=asyncio.FIRST_COMPLETED)
    finally:
        for task in tasks:
            task.cancel()
        await asyncio.gather(*tasks, return_exceptions=True)
        finish()
        for writer in (client_writer, up_writer):
            try:
                writer.close()
            except OSError:
                pass


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--upstream", type=int, required=True)
    parser.add_argument("--least", type=int, default=50000)
    parser.add_argument("--most", type=int, default=600000)
    parser.add_argument("--log", required=True)
    args = parser.parse_args()
    server = await asyncio.start_server(lambda r, w: relay(r, w, args), "127.0.0.1", 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


asyncio.run(main())
