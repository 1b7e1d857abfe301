"""The trainer's tests need numpy (and torch), which Debian's own interpreter
has (python3-numpy, python3-torch) and another one on the PATH may not.
Standard library only."""
import importlib
import os
import subprocess
import sys

SYSTEM_PYTHON = "/usr/bin/python3"


def require(modules, missing):
    """Returns when this interpreter imports every module named; otherwise
    runs the script again under /usr/bin/python3 where that one has them all,
    and else prints "SKIP: " and `missing` and ends with status 77 (a test
    skipped)."""
    try:
        for name in modules:
            importlib.import_module(name)
        return
    except ImportError:
        pass
    if os.path.realpath(sys.executable) != os.path.realpath(SYSTEM_PYTHON) and os.path.exists(SYSTEM_PYTHON) \
            and subprocess.run([SYSTEM_PYTHON, "-c", "import " + ", ".join(modules)], capture_output=True).returncode == 0:
        os.execv(SYSTEM_PYTHON, [SYSTEM_PYTHON] + sys.argv)
    print(f"SKIP: {missing}")
    sys.exit(77)
