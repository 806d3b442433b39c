#!/usr/bin/env python3
"""Runs a program on a pseudo terminal and answers its prompts:

    answer_prompts.py TRANSCRIPT ANSWERS COMMAND...

ANSWERS is a comma-separated list; each time the output shows one more
prompt (a line ending in "TAVOu): "), the next answer is typed with Enter.
The transcript of the terminal is written to TRANSCRIPT. The exit code is
the program's, or 90 when it ran for more than 120 s, or 91 when answers
were left over or a prompt came with no answer left (Escape is typed
then)."""

import os
import pty
import select
import signal
import sys
import time

PROMPT = "TAVOu): ".encode("utf-8")


def main():
    transcript, answers_text = sys.argv[1], sys.argv[2]
    command = sys.argv[3:]
    answers = [a for a in answers_text.split(",") if a]
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(command[0], command)
    output = b""
    prompts = 0
    unanswered = False
    deadline = time.time() + 120
    while True:
        if time.time() > deadline:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            open(transcript, "wb").write(output)
            sys.exit(90)
        ready, _, _ = select.select([fd], [], [], 0.5)
        if fd not in ready:
            continue
        try:
            data = os.read(fd, 4096)
        except OSError:
            break  # the program has ended and closed the terminal
        if not data:
            break
        output += data
        while output.count(PROMPT) > prompts:
            prompts += 1
            if answers:
                os.write(fd, (answers.pop(0) + "\n").encode("utf-8"))
            else:
                unanswered = True
                os.write(fd, b"\x1b\n")
    _, status = os.waitpid(pid, 0)
    open(transcript, "wb").write(output)
    if answers or unanswered:
        sys.exit(91)
    sys.exit(os.waitstatus_to_exitcode(status))


if __name__ == "__main__":
    main()
