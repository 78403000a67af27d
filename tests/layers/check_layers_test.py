"""The layer check on small trees: it must refuse what breaks the order and accept the rest."""
import os
import runpy
import tempfile
import unittest

_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-layers.py")
check = runpy.run_path(_SCRIPT)["check"]

LAYERS = [
    ("bottom", ["low/"]),
    ("middle", ["mid/a", "mid/b"]),
    ("top", ["top/c"]),
]

# (case, files under src/ with their text, texts the faults must contain; none: the tree passes)
CASES = [
    ("downward and same-layer includes pass",
     {"low/x.h": "#include <vector>\n", "mid/a.h": '#include "low/x.h"\n', "mid/b.h": '#include "mid/a.h"\n',
      "top/c.cpp": '#include "mid/b.h"\n#include "low/x.h"\n'}, []),
    ("an include one layer up fails",
     {"low/x.h": '#include "mid/a.h"\n', "mid/a.h": ""}, ["low/x.h (bottom) includes mid/a.h of the higher layer middle"]),
    ("a .cpp below is checked as its header is",
     {"mid/a.cpp": '#include "top/c.h"\n', "top/c.h": ""}, ["mid/a.cpp (middle) includes top/c.h of the higher layer top"]),
    ("a file outside the table sits above every layer",
     {"mid/b.h": '#include "feature/node.h"\n', "feature/node.h": '#include "mid/b.h"\n'},
     ["mid/b.h (middle) includes feature/node.h, which is above the runtime core"]),
    ("an include written relative to the file is resolved",
     {"low/x.h": '#include "../top/c.h"\n', "top/c.h": ""}, ["low/x.h (bottom) includes top/c.h of the higher layer top"]),
    ("headers of one layer including each other in a circle fail",
     {"mid/a.h": '#include "mid/b.h"\n', "mid/b.h": '#include "mid/a.h"\n'}, ["circle: mid/a.h -> mid/b.h -> mid/a.h"]),
    ("a .cpp taking a sibling's header is no circle",
     {"mid/a.h": "", "mid/a.cpp": '#include "mid/b.h"\n', "mid/b.h": "", "mid/b.cpp": '#include "mid/a.h"\n'}, []),
    ("files outside the table may include anything; names not in src/ are not ours",
     {"feature/node.cpp": '#include "top/c.h"\n', "top/c.h": '#include "fontlibapi/public.h"\n'}, []),
]


class CheckLayersTest(unittest.TestCase):
    def test_cases(self):
        for name, files, expected in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                for path, text in files.items():
                    full = os.path.join(root, "src", path)
                    os.makedirs(os.path.dirname(full), exist_ok=True)
                    with open(full, "w", encoding="utf-8") as f:
                        f.write(text)
                faults = check(root, LAYERS)
                self.assertEqual(len(expected), len(faults), faults)
                for text, fault in zip(expected, faults):
                    self.assertIn(text, fault)


if __name__ == "__main__":
    unittest.main()
