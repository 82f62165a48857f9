"""Writes a generator's files, or with check=True tells which files in the tree differ from
what the generator gives (the test command runs every generator that way)."""

import os


def write_or_check(files, folder, check, generator, what):
    """files: name -> bytes. Returns the process exit code."""
    stale = []
    for name, data in sorted(files.items()):
        path = os.path.join(folder, name)
        if check:
            try:
                with open(path, "rb") as f:
                    if f.read() != data:
                        stale.append(name)
            except OSError:
                stale.append(name)
        else:
            with open(path, "wb") as f:
                f.write(data)
    if stale:
        print("out of date: " + ", ".join(stale) + " (run %s)" % generator)
        return 1
    print("%s %d %s" % ("checked" if check else "wrote", len(files), what))
    return 0
