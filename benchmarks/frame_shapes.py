"""What a method's frame costs, by how the function's code reaches the body; prints a table.

The body is a C callable (``id``); each shape is a Python function of one parameter that
calls it. Instructions are counted by callgrind in a child running the loop ``f(x)``
2,000 and 42,000 times, the difference divided by 40,000; times are the best of 15
rounds of 200,000 calls, the shapes alternated round by round.

    .venv/bin/python benchmarks/frame_shapes.py   # about 30 seconds
"""

import argparse
import re
import subprocess
import sys
import tempfile
import timeit
import warnings
from pathlib import Path

SHAPES = ("none", "closure", "local", "constant")


def make(shape, body=id):
    """The function of ``shape`` calling ``body``; "none" is the body itself."""
    if shape == "none":
        return body
    if shape == "closure":

        def outer(body):
            def f(self):
                return body(self)

            return f

        return outer(body)
    marker = "the body"
    source = f"def f(self):\n    body = {marker!r}\n    return body(self)\n"
    if shape == "constant":
        source = f"def f(self):\n    return {marker!r}(self)\n"
    namespace: dict = {}
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", SyntaxWarning)  # calling a constant
        exec(compile(source, "<shape>", "exec"), namespace)
    f = namespace["f"]
    f.__code__ = f.__code__.replace(co_consts=tuple(body if c == marker else c for c in f.__code__.co_consts))
    return f


def loop(shape, calls):
    f, x = make(shape), object()
    for _ in range(calls):
        f(x)


def instructions(shape):
    totals = []
    for calls in (2_000, 42_000):
        with tempfile.TemporaryDirectory() as folder:
            out = Path(folder) / "callgrind.out"
            script = f"import sys; sys.path.insert(0, {str(Path(__file__).parent)!r}); import frame_shapes; "
            script += f"frame_shapes.loop({shape!r}, {calls})"
            subprocess.run(
                ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", sys.executable, "-c", script],
                check=True,
                capture_output=True,
            )
            summary = re.search(r"^summary:\s+(\d+)", out.read_text(), re.MULTILINE)
            assert summary, "callgrind wrote no summary"
            totals.append(int(summary.group(1)))
    return (totals[1] - totals[0]) / 40_000


def main():
    argparse.ArgumentParser(description=__doc__.splitlines()[0]).parse_args()
    best = {shape: float("inf") for shape in SHAPES}
    x = object()
    for _ in range(15):
        for shape in SHAPES:
            seconds = timeit.timeit("f(x)", globals={"f": make(shape), "x": x}, number=200_000)
            best[shape] = min(best[shape], seconds / 200_000 * 1e9)
    print(f"Python {sys.version.split()[0]}")
    print(f"{'the body reached as':<12} {'instructions per call':>22} {'ns per call':>12}")
    for shape in SHAPES:
        print(f"{shape:<12} {instructions(shape):>22.0f} {best[shape]:>12.1f}", flush=True)


if __name__ == "__main__":
    main()
