#!/usr/bin/env python3
"""Plays the phone's native activity for tests, over standard input and output in JSON lines.

    activity_phone.py PLAN.json

PLAN maps method names to what the phone does when called:
  {"result": V}                   answer V
  {"error": "text"}               answer with an error
  {"messages": [[name, arg], ...]} send these messages (arg null: none) before answering
  {"raw": "text"}                 write this line instead of an answer
  {"hang": true}                  never answer
  {"exit": N}                     end with status N without answering
"TextToClipboard" and "GetText" keep a clipboard unless the plan names them; any other
method not in the plan fails with an error. The plan's "startup" list of messages is sent
as soon as the phone starts. Every call is appended to the plan's "log" file when given.
"""
import json
import sys


def send(obj):
    sys.stdout.write(json.dumps(obj) + "\n")
    sys.stdout.flush()


def main():
    with open(sys.argv[1]) as f:
        plan = json.load(f)
    log = open(plan["log"], "a") if "log" in plan else None
    clipboard = ""
    for name, arg in plan.get("startup", []):
        send({"message": name, "arg": arg})
    for line in sys.stdin:
        call = json.loads(line)
        method, args, cid = call["method"], call["args"], call["id"]
        if log:
            log.write(json.dumps({"method": method, "args": args, "returns": call["returns"]}) + "\n")
            log.flush()
        step = plan.get("methods", {}).get(method)
        if step is None:
            if method == "TextToClipboard":
                clipboard = args[0]
                send({"id": cid})
            elif method == "GetText":
                send({"id": cid, "result": clipboard})
            else:
                send({"id": cid, "error": "no method " + method})
            continue
        for name, arg in step.get("messages", []):
            send({"message": name, "arg": arg})
        if step.get("hang"):
            continue
        if "exit" in step:
            sys.exit(step["exit"])
        if "raw" in step:
            sys.stdout.write(step["raw"] + "\n")
            sys.stdout.flush()
        elif "error" in step:
            send({"id": cid, "error": step["error"]})
        else:
            send({"id": cid, "result": step.get("result")})


if __name__ == "__main__":
    main()
