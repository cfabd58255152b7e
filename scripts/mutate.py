#!/usr/bin/python3
"""The tree's mutation runner: proof that the tests catch small faults.

Makes one small change (a mutant) at a time to a scratch copy of the tree, rebuilds it and lets
the test suite judge: a mutant the suite fails on is caught, one it passes is missed, one that
does not compile is "not built" (never counted as caught); one that compiles but makes qpmake
refuse the sample issue, which the build makes, is caught by that build. Works on scratch
copies only, never on the tree itself.

    scripts/mutate.py [FOLDER ...] [--changes FILE ...] [options]

The mutants come from two places:
  FOLDER        mutants made by rule from the .cpp files under the folder (reader/, pc/,
                tools/qpmake/, ...): a relational or equality operator moved (< <=, > >=,
                == !=), a constant moved by one, && and || swapped, an if's or while's
                condition negated, a statement, an early return, a break or a continue dropped.
                Comments, strings, preprocessor lines, static_assert and declarations are left
                alone.
  --changes F   hand-written changes (scripts/mutants/*.py): exact text replacements that name
                a behaviour the rules cannot reach, each with the tests that should catch it.

Options:
  --sample N      at most N mutants a folder, picked by the seed (default 40; 0 = all)
  --seed S        the seed of the pick (default 67): the same seed picks the same mutants
  --budget SEC    stop starting a folder's mutants once its workers have spent SEC (default 900)
  --stop-at HH:MM start no mutant after this UTC time
  -j N            workers, each with its own scratch copy and build (default 2)
  --build-jobs N  build jobs a worker (default 4)
  --shards N      test processes a worker runs at once for the rest of the suite (default 3)
  --keep DIR      keep the scratch copies, builds and results in DIR (a rerun reuses the builds)
  --only TEXT     only the mutants whose description or tag holds TEXT
  --exclude TEST  leave a test out of the judge (repeatable)
  --again         with --keep: judge again the mutants the last run missed or could not build
                  (on the tree as it is now, new tests and all), before the ones it did not reach
  --list          print the picked mutants and stop
  --report FILE   also write the per-folder table and each survivor as Markdown to FILE

A catch counts only when the failing test passes on the unchanged tree: at the end each worker
rebuilds the unchanged tree and runs every test that caught something, twice; a test that fails
there is taken out of the judge and its mutants are judged again without it. Tests that fail on
the unchanged tree before the run, and the tests known to fail by themselves on a busy machine
(FLAKY below), are never part of the judge. A run with --keep takes the verdicts it already
has for the same seed from DIR/results.jsonl and judges only the rest.

Prints one line a mutant and a table: caught / missed / not built a folder. The exit status is
0 only when every mutant was caught (or not built) and every hand-written change still applies.
"""
import argparse
import ast
import hashlib
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from datetime import datetime, timezone

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Tests that fail by themselves when the machine is busy: never a judge.
FLAKY = {"HostWindow.FullScreenWithoutAWindowManagerCoversTheDesktopAndComesBack"}
TARGETS = ["qp_tests", "qpmake", "qp67", "qpplay"]


# ---------------------------------------------------------------------------------------------
# The scratch copy


def copy_tree(src):
    """Writes the tree as it is now (committed or not, no builds or caches) into src: only the
    files that differ, so that a kept build rebuilds only what changed. Returns the tree's hash."""
    names = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"], cwd=TOP,
                           capture_output=True, check=True).stdout.decode().split("\0")
    digest = hashlib.sha256()
    for f in sorted(names):
        a = os.path.join(TOP, f)
        if not f or os.path.islink(a) or not os.path.isfile(a):
            continue
        data, b = open(a, "rb").read(), os.path.join(src, f)
        if not (f.startswith("scripts/mutate") or f.startswith("docs/MUTATION")):  # the runner's own files
            digest.update(f.encode() + b"\0" + data)
        if not os.path.isfile(b) or open(b, "rb").read() != data:
            os.makedirs(os.path.dirname(b), exist_ok=True)
            open(b, "wb").write(data)
            os.chmod(b, os.stat(a).st_mode)
    cache = os.path.join(TOP, ".cache")
    if os.path.exists(cache) and not os.path.lexists(os.path.join(src, ".cache")):
        os.symlink(os.path.realpath(cache), os.path.join(src, ".cache"))
    # The browser tests' checker from npm, as the tree has it (scripts/setup.sh tests installs it).
    modules = os.path.join(TOP, "tests/web/node_modules")
    if os.path.isdir(modules) and not os.path.lexists(os.path.join(src, "tests/web/node_modules")):
        os.makedirs(os.path.join(src, "tests/web"), exist_ok=True)
        os.symlink(os.path.realpath(modules), os.path.join(src, "tests/web/node_modules"))
    return digest.hexdigest()


# ---------------------------------------------------------------------------------------------
# Mutants by rule


def mask(text):
    """The text with comments, string and character literals and preprocessor lines blanked
    (same length, newlines kept), so that the rules see code only."""
    out, i, n = list(text), 0, len(text)

    def blank(a, b):
        for k in range(a, b):
            if out[k] != "\n":
                out[k] = " "

    line_start = True
    while i < n:
        c = text[i]
        if line_start and c == "#":
            j = i
            while j < n and (text[j] != "\n" or text[j - 1] == "\\"):
                j += 1
            blank(i, j)
            i = j
            continue
        if c in " \t":
            i += 1
            continue
        line_start = c == "\n"
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            blank(i, j)
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            blank(i, j)
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            d = text[i + 2:text.find("(", i)]
            j = text.find(")" + d + '"', i)
            j = n if j < 0 else j + len(d) + 2
            blank(i + 1, j)
            i = j
        elif c in "\"'":
            if c == "'" and i > 0 and text[i - 1].isalnum():  # a digit separator: 1'000
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            blank(i + 1, j)
            i = j + 1
        else:
            i += 1
    return "".join(out)


def code_lines(masked):
    """The set of line numbers (0-based) that lie inside a function's body."""
    inside, stack, line = set(), [], 0
    for i, c in enumerate(masked):
        if c == "\n":
            line += 1
            if stack and stack[-1]:
                inside.add(line)
        elif c == "{":
            before = masked[:i].rstrip()
            words = re.sub(r"\b(const|noexcept|override|final|mutable)\s*$", "", before).rstrip()
            code = (stack and stack[-1]) or words.endswith(")")
            stack.append(bool(code))
        elif c == "}":
            if stack:
                stack.pop()
    return inside


RELATIONS = {"<": "<=", "<=": "<", ">": ">=", ">=": ">", "==": "!=", "!=": "=="}
NUMBER = re.compile(r"(?<![\w.'])(0[xX][0-9A-Fa-f]+|\d+)([uUlL]*)(?![\w.'])")
DECLARATION = re.compile(r"^\s*(const|constexpr|static|auto|using|typedef|struct|enum|class|template|extern|"
                         r"unsigned|signed|thread_local|inline|namespace|friend|virtual)\b")
TYPE_NAME = re.compile(r"^\s*[A-Za-z_][\w:]*(<[^;=]*>)?[\s*&]+[A-Za-z_]\w*\s*(=|;|\(|\{|\[|,)")
STATEMENT = re.compile(r"^\s*(\+\+|--|\*)?[A-Za-z_]\w*(::\w+)*\s*(\(|\.|->|\[|=(?!=)|\+=|-=|\*=|/=|%=|&=|\|=|\^=|<<=|>>=|\+\+|--)")
JUMP = re.compile(r"^\s*(return|break|continue)\s*;\s*$")
EARLY = re.compile(r"^\s*if \(.*\)\s*(return\b[^;]*|break|continue);\s*$")


def balanced(s, open_="(", close=")"):
    depth = 0
    for c in s:
        depth += c == open_
        depth -= c == close
        if depth < 0:
            return False
    return depth == 0


def closing(s, at):
    """The index of the parenthesis that closes the one at s[at], or -1."""
    depth = 0
    for k in range(at, len(s)):
        depth += s[k] == "("
        depth -= s[k] == ")"
        if depth == 0:
            return k
    return -1


def rule_mutants(path, text):
    """Every mutant the rules make of one file: (line, rule, old line, new line, what)."""
    masked = mask(text)
    lines, mlines = text.split("\n"), masked.split("\n")
    inside = code_lines(masked)
    found = []

    def add(k, rule, a, b, new_piece, what):
        old = lines[k]
        new = old[:a] + new_piece + old[b:]
        if new != old:
            found.append({"file": path, "line": k + 1, "rule": rule, "old": old, "new": new, "what": what})

    for k, m in enumerate(mlines):
        stripped = m.strip()
        if not stripped or "static_assert" in m or "assert(" in m:
            continue
        if k not in inside:
            # Outside a function only a named constant's value: constexpr ... = 12;
            mm = re.match(r"^\s*(static\s+)?(inline\s+)?constexpr\s+[\w:]+\s+k\w+\s*=\s*([^;{]*);\s*$", m)
            if mm:
                for n in NUMBER.finditer(m, mm.start(3)):
                    add_constant(add, k, n)
            continue
        for o in re.finditer(r"(?<=[\w)\]]) (<=|>=|==|!=|<|>) (?=[\w(!*&\-'\"])", m):
            op = o.group(1)
            add(k, "relation", o.start(1), o.end(1), RELATIONS[op], f"{op} made {RELATIONS[op]}")
        for o in re.finditer(r" (&&|\|\|) ", m):
            other = "||" if o.group(1) == "&&" else "&&"
            add(k, "logic", o.start(1), o.end(1), other, f"{o.group(1)} made {other}")
        if not DECLARATION.match(m) and "[" not in m.split("=")[0] or re.match(r"^\s*(return|if|while|case|for)\b", m):
            for n in NUMBER.finditer(m):
                add_constant(add, k, n)
        for o in re.finditer(r"\b(if|while) \(", m):
            if m[o.end():].startswith("constexpr"):
                continue
            a = o.end() - 1
            b = closing(m, a)
            if b < 0:
                continue
            semi = m.rfind(";", a, b)  # an if with an initialiser: its condition is the part after the ;
            if semi < 0:
                add(k, "negate", a, b + 1, "(!" + lines[k][a:b + 1] + ")", f"the {o.group(1)}'s condition negated")
            else:
                add(k, "negate", semi + 1, b, " !(" + lines[k][semi + 1:b].strip() + ")", f"the {o.group(1)}'s condition negated")
        prev = next((mlines[j].rstrip() for j in range(k - 1, -1, -1) if mlines[j].strip()), "")
        whole = prev.endswith((";", "{", "}", ":")) and stripped.endswith(";") and balanced(stripped)
        if not whole:
            continue
        if EARLY.match(m):
            jump = re.search(r"\b(return|break|continue)\b[^;]*;\s*$", m).group(1)
            add(k, "return", 0, len(lines[k]), "", f"an early {jump} dropped")
        elif JUMP.match(m):
            add(k, "return", 0, len(lines[k]), "", f"the {stripped.rstrip(';').strip()} dropped")
        elif STATEMENT.match(m) and not DECLARATION.match(m) and not TYPE_NAME.match(m) \
                and not re.match(r"^\s*(return|else|case|default|goto|delete|throw)\b", m):
            add(k, "statement", 0, len(lines[k]), "", "a statement dropped")
    return found


def add_constant(add, k, n):
    digits, suffix = n.group(1), n.group(2)
    value = int(digits, 16) if digits[:2].lower() == "0x" else int(digits)
    for v in (value + 1, value - 1):
        if v < 0:
            continue
        shown = (hex(v) if digits[:2].lower() == "0x" else str(v)) + suffix
        add(k, "constant", n.start(1), n.end(2), shown, f"{digits} made {shown}")


def built_sources(build):
    """The .cpp files of the tree that the judged programs are built from."""
    ninja = open(os.path.join(build, "build.ninja")).read()
    return set(re.findall(r"CMakeFiles/[^/\s]+\.dir/(\S+?\.cpp)\.o:", ninja))


def folder_mutants(folder, sources, src):
    found = []
    for path in sorted(sources):
        if not path.startswith(folder.rstrip("/") + "/"):
            continue
        full = os.path.join(src, path)
        if not os.path.isfile(full):
            continue
        for m in rule_mutants(path, open(full, encoding="utf-8", errors="surrogateescape").read()):
            m["folder"] = folder.rstrip("/")
            found.append(m)
    return found


def pick(found, sample, seed, folder):
    """A sample spread over the rules: shuffled by the seed, then taken a rule in turn."""
    rng = random.Random(f"{seed}:{folder}")
    by_rule = {}
    for m in found:
        by_rule.setdefault(m["rule"], []).append(m)
    for group in by_rule.values():
        rng.shuffle(group)
    picked, rules = [], sorted(by_rule)
    while any(by_rule.values()) and (not sample or len(picked) < sample):
        for r in rules:
            if by_rule[r] and (not sample or len(picked) < sample):
                picked.append(by_rule[r].pop())
    return picked


# ---------------------------------------------------------------------------------------------
# Hand-written changes


def load_changes(path):
    """A scripts/mutants/*.py file: its `judge` and its `changes`, as plain data."""
    tree = ast.parse(open(path).read(), path)
    data = {}
    for node in tree.body:
        if isinstance(node, ast.Assign) and len(node.targets) == 1 and isinstance(node.targets[0], ast.Name):
            data[node.targets[0].id] = node.value
    names = {k: ast.literal_eval(v) for k, v in data.items() if isinstance(v, ast.Constant)}

    class Names(ast.NodeTransformer):
        def visit_Name(self, node):
            return ast.copy_location(ast.Constant(names[node.id]), node)

    def value(node):
        return ast.literal_eval(Names().visit(node))

    judge = value(data["judge"]) if "judge" in data else {}
    group = value(data["group"]) if "group" in data else os.path.splitext(os.path.basename(path))[0]
    out = []
    for row in data["changes"].elts:
        r = {k.value: value(v) for k, v in zip(row.keys, row.values)} if isinstance(row, ast.Dict) else None
        if r is None:
            raise SystemExit(f"{path}: each change is a dict")
        r.setdefault("tag", "")
        r["judge"] = {**judge, **r.get("judge", {})}
        r["folder"], r["rule"] = group, "hand"
        out.append(r)
    return out


# ---------------------------------------------------------------------------------------------
# A worker: a scratch copy, its build, its judge


class Worker:
    def __init__(self, run, index):
        self.run, self.index = run, index
        self.root = os.path.join(run.root, f"w{index}")
        self.src = os.path.join(self.root, "src")
        self.build = os.path.join(self.src, "build", "default")
        self.env = {**os.environ, "CCACHE_BASEDIR": self.root, "CCACHE_NOHASHDIR": "1",
                    "QP_CORPUS_DIR": os.path.join(self.src, ".cache", "corpus")}
        self.web = None  # None: not built yet; True/False: the page built and passed
        self.catches = []

    def log(self, name):
        return open(os.path.join(self.root, name), "w")

    def setup(self, build=True):
        os.makedirs(self.src, exist_ok=True)
        self.tree = copy_tree(self.src)
        changing = os.path.join(self.root, "changing")
        if os.path.exists(changing):
            os.utime(os.path.join(self.src, open(changing).read()))
            os.remove(changing)
        if not os.path.isfile(os.path.join(self.build, "build.ninja")):
            r = subprocess.run(["cmake", "--preset", "default", "-DQP_TESTS=ON", "-DQP_BENCH=OFF"], cwd=self.src,
                               env=self.env, stdout=self.log("configure.log"), stderr=subprocess.STDOUT)
            if r.returncode:
                raise SystemExit(f"mutate: configure failed, see {self.root}/configure.log")
        if build and not self.rebuild(log="build.log"):
            raise SystemExit(f"mutate: the unchanged tree does not build, see {self.root}/build.log")

    def rebuild(self, log=None, web=False):
        out = self.log(log or "build-last.log")
        try:
            ok = subprocess.run(["cmake", "--build", self.build, "--target", *TARGETS, "-j", str(self.run.args.build_jobs)],
                                env=self.env, stdout=out, stderr=subprocess.STDOUT, timeout=1200).returncode == 0
            if ok and web:
                ok = subprocess.run(["bash", os.path.join(self.src, "scripts/web.sh")],
                                    env={**self.env, "JOBS": str(self.run.args.build_jobs)},
                                    stdout=out, stderr=subprocess.STDOUT, timeout=1800).returncode == 0
            return ok
        except subprocess.TimeoutExpired:
            return False

    # The judges --------------------------------------------------------------------------

    def gtest(self, names, timeout, repeat=1, group=None):
        """Runs the named tests, stopping at the first failure. Returns None when they pass,
        else the failing test's name (or "timeout"). The processes of one group are killed
        together once one of them has failed."""
        command = [os.path.join(self.build, "tests", "qp_tests"), "--gtest_fail_fast",
                   "--gtest_filter=" + (names if isinstance(names, str) else ":".join(names))]
        if repeat > 1:
            command.append(f"--gtest_repeat={repeat}")
        p = subprocess.Popen(command, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             start_new_session=True, cwd=self.root)
        if group is not None:
            with group["lock"]:
                if group["failed"]:
                    os.killpg(p.pid, signal.SIGKILL)
                group["procs"].append(p)
        try:
            out, _ = p.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, signal.SIGKILL)
            p.communicate()
            return "timeout"
        if group is not None and group["failed"]:
            return None  # killed: another shard has already failed
        if p.returncode == 0:
            return None
        text = out.decode(errors="replace")
        failed = re.findall(r"^\[  FAILED  \] (\S+\.\S+) \(", text, re.M)
        if failed:
            return failed[0]
        ran = re.findall(r"^\[ RUN      \] (\S+)", text, re.M)
        return (ran[-1] if ran else "qp_tests") + f" (exit {p.returncode})"

    def judge_suite(self, folder):
        """The whole suite in shards, each stopping at its first failure: first the tests that
        caught this folder's mutants so far, then the rest in parallel processes."""
        first, rest = self.run.order(folder)
        if first:
            failed = self.gtest(first, self.run.timeout(first))
            if failed:
                return failed
        shards = self.run.split(rest, self.run.args.shards)
        results = [None] * len(shards)
        group = {"lock": threading.Lock(), "procs": [], "failed": False}

        def one(i):
            results[i] = self.gtest(shards[i], self.run.timeout(shards[i]), group=group)
            if results[i]:
                with group["lock"]:
                    if not group["failed"]:
                        group["failed"] = results[i]
                    for q in group["procs"]:
                        if q.poll() is None:
                            try:
                                os.killpg(q.pid, signal.SIGKILL)
                            except ProcessLookupError:
                                pass
        threads = [threading.Thread(target=one, args=(i,)) for i in range(len(shards))]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        return group["failed"] or None

    def judge_web(self, j):
        env = {**self.env, "NODE_PATH": os.environ.get("NODE_PATH", "/usr/share/nodejs")}
        command = ["node", "--test"] + ([f"--test-name-pattern={j['names']}"] if j.get("names") else []) + \
                  [os.path.join(self.src, f) for f in j["node"]]
        try:
            return None if subprocess.run(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                          timeout=900).returncode == 0 else "node: " + " ".join(j["node"])
        except subprocess.TimeoutExpired:
            return "timeout"

    def judge(self, m, without=()):
        j = m.get("judge") or {}
        if j.get("node"):
            return self.judge_web(j)
        if j.get("gtest"):
            return self.gtest(self.run.filter(j["gtest"], without), 900)
        return self.judge_suite(m["folder"])

    # One mutant ----------------------------------------------------------------------------

    def apply(self, m):
        full = os.path.join(self.src, m["file"])
        original = open(full, encoding="utf-8", errors="surrogateescape").read()
        if "text" in m:
            if original.count(m["text"]) != 1:
                return original, f"the text is there {original.count(m['text'])} times"
            changed = original.replace(m["text"], m["replacement"])
        else:
            lines = original.split("\n")
            if lines[m["line"] - 1] != m["old"]:
                return original, "the line has changed"
            lines[m["line"] - 1] = m["new"]
            changed = "\n".join(lines)
        open(os.path.join(self.root, "changing"), "w").write(m["file"])
        open(full, "w", encoding="utf-8", errors="surrogateescape").write(changed)
        return original, None

    def restore(self, m, original):
        open(os.path.join(self.src, m["file"]), "w", encoding="utf-8", errors="surrogateescape").write(original)
        os.remove(os.path.join(self.root, "changing"))

    def try_one(self, m, without=()):
        web = bool((m.get("judge") or {}).get("node"))
        if web and self.web is None:
            self.web = self.rebuild(log="web.log", web=True) and self.judge_web(m["judge"]) is None
        if web and not self.web:
            return "not built", "the unchanged page does not build or fails its tests here"
        start = time.time()
        original, trouble = self.apply(m)
        if trouble:
            return "not found", trouble
        try:
            if not self.rebuild(web=web):
                # Built, but the sample issue that the build makes with the changed qpmake failed:
                # that is a check failing, as SampleIssue.ChecksWithoutAWarning would.
                log = open(os.path.join(self.root, "build-last.log"), errors="replace").read()
                if "FAILED: issue/built.stamp" in log and "error:" not in log:
                    verdict, by = "caught", "the sample issue's build"
                else:
                    verdict, by = "not built", ""
            else:
                failed = self.judge(m, without)
                verdict, by = ("caught", failed) if failed else ("missed", "")
        finally:
            self.restore(m, original)
        m["seconds"] = round(time.time() - start)
        return verdict, by

    def verify(self):
        """Reruns, on the unchanged tree, each test that caught something. A test that fails
        there is flaky: it is left out and its mutants are judged again."""
        suspects = {}
        for m in self.catches:
            if m["verdict"] == "caught" and not m["by"].startswith(("node:", "the sample issue")):
                suspects.setdefault(m["by"].split(" ")[0], []).append(m)
        if not suspects:
            return
        self.rebuild()
        again = []
        for test, ms in suspects.items():
            if test == "timeout" or test == "qp_tests":
                bad = [m for m in ms if self.judge(m) is not None]
                for m in bad:
                    again.append((m, ()))
                continue
            if self.gtest([test], self.run.timeout([test], 2) + 30, repeat=2) is not None:
                self.run.say(f"FLAKY      {test} fails on the unchanged tree: its catches are judged again without it")
                self.run.left_out.add(test)
                again += [(m, (test,)) for m in ms]
        self.run.say(f"verified   {len(suspects) - len({t for m, w in again for t in w})} tests that caught mutants pass"
                     f" twice on the unchanged tree (worker {self.index})")
        for m, without in again:
            verdict, by = self.try_one(m, without)
            m["verdict"], m["by"] = verdict, by
            m["rejudged"] = True
            self.run.record(m, "again")

    def loop(self):
        while True:
            m = self.run.next_mutant()
            if m is None:
                break
            t = time.time()
            verdict, by = self.try_one(m)
            self.run.spent(m["folder"], time.time() - t)
            m["verdict"], m["by"] = verdict, by
            if verdict == "caught":
                self.catches.append(m)
            self.run.record(m)
        self.verify()
        self.rebuild()


# ---------------------------------------------------------------------------------------------
# The run


class Run:
    def __init__(self, args):
        self.args = args
        if args.keep:
            self.root = os.path.abspath(args.keep)
            os.makedirs(self.root, exist_ok=True)
        else:
            self.root = tempfile.mkdtemp(prefix="qp-mutate.")
        self.lock = threading.Lock()
        self.queue, self.results, self.procs = [], [], {}
        self.seconds, self.caught_by = {}, {}
        self.left_out = set(FLAKY) | set(args.exclude)
        self.durations, self.tests = {}, []
        self.stop_at = None
        if args.stop_at:
            h, mi = map(int, args.stop_at.split(":"))
            now = datetime.now(timezone.utc)
            self.stop_at = now.replace(hour=h, minute=mi, second=0, microsecond=0).timestamp()
        self.out = open(os.path.join(self.root, "results.jsonl"), "a")

    def say(self, line):
        with self.lock:
            print(line, flush=True)

    # The tests --------------------------------------------------------------------------

    def baseline(self, worker):
        """Every test's time on the unchanged tree, and the tests that fail there."""
        cache = os.path.join(self.root, "baseline.json")
        if os.path.isfile(cache):
            data = json.load(open(cache))
            if data.get("tree") == worker.tree:
                self.durations = data["durations"]
                self.left_out |= set(data["failing"])
                self.tests = sorted(self.durations)
                return
        listing = subprocess.run([os.path.join(worker.build, "tests", "qp_tests"), "--gtest_list_tests"], env=worker.env,
                                 capture_output=True, text=True, check=True).stdout
        suite = ""
        names = []
        for line in listing.splitlines():
            if not line.startswith(" "):
                suite = line.split("#")[0].strip()
            else:
                names.append(suite + line.split("#")[0].strip())
        self.say(f"mutate: timing the {len(names)} tests on the unchanged tree")
        shards = max(2, self.args.shards * self.args.j)
        procs = []
        for i in range(shards):
            env = {**worker.env, "GTEST_TOTAL_SHARDS": str(shards), "GTEST_SHARD_INDEX": str(i)}
            procs.append(subprocess.Popen([os.path.join(worker.build, "tests", "qp_tests"), "--gtest_brief=1",
                                           f"--gtest_output=json:{self.root}/baseline{i}.json"], env=env,
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=worker.root))
        for p in procs:
            p.wait()
        failing = []
        for i in range(shards):
            for s in json.load(open(f"{self.root}/baseline{i}.json"))["testsuites"]:
                for c in s["testsuite"]:
                    name = s["name"] + "." + c["name"]
                    self.durations[name] = float(c["time"].rstrip("s"))
                    if c.get("failures") or c.get("result") == "SKIPPED":
                        failing.append(name)
        self.tests = sorted(self.durations)
        self.left_out |= set(failing)
        json.dump({"tree": worker.tree, "durations": self.durations, "failing": failing}, open(cache, "w"), indent=1)
        if failing:
            self.say("mutate: left out of the judge, failing or skipped on the unchanged tree: " + ", ".join(sorted(failing)))

    def filter(self, patterns, without=()):
        """A gtest filter of the patterns without the tests left out."""
        out = sorted(self.left_out | set(without))
        if not out:
            return patterns
        return patterns + (":" if "-" in patterns else "-") + ":".join(out)

    def judged(self):
        return [t for t in self.tests if t not in self.left_out]

    def order(self, folder):
        """The tests that caught this folder's mutants so far (most first), as the first shard,
        and the rest."""
        with self.lock:
            counts = dict(self.caught_by.get(folder, {}))
        tests = self.judged()
        first = sorted((t for t in tests if counts.get(t)), key=lambda t: (-counts[t], self.durations.get(t, 1)))[:12]
        rest = [t for t in tests if t not in first]
        return first, rest

    def split(self, tests, n):
        """Tests into n shards of about equal time (longest first)."""
        shards = [[] for _ in range(max(1, n))]
        load = [0.0] * len(shards)
        for t in sorted(tests, key=lambda t: -self.durations.get(t, 1)):
            i = load.index(min(load))
            shards[i].append(t)
            load[i] += self.durations.get(t, 1)
        return [s for s in shards if s]

    def timeout(self, tests, factor=4):
        return 60 + factor * sum(self.durations.get(t, 1) for t in tests)

    # The queue --------------------------------------------------------------------------

    def next_mutant(self):
        with self.lock:
            while self.queue:
                if self.stop_at and time.time() > self.stop_at:
                    return None
                m = self.queue.pop(0)
                if m["rule"] != "hand" and self.seconds.get(m["folder"], 0) > self.args.budget:
                    m["verdict"], m["by"] = "over budget", ""
                    continue
                return m
            return None

    def spent(self, folder, seconds):
        with self.lock:
            self.seconds[folder] = self.seconds.get(folder, 0) + seconds

    def record(self, m, note=""):
        with self.lock:
            if m["verdict"] == "caught":
                counts = self.caught_by.setdefault(m["folder"], {})
                counts[m["by"]] = counts.get(m["by"], 0) + 1
            if not note:
                self.results.append(m)
            self.out.write(json.dumps({**m, "seed": self.args.seed, "at": time.time()}) + "\n")
            self.out.flush()
            where = f"{m['file']}:{m['line']}" if "line" in m else m["file"]
            what = m["what"] + (f" [{m['tag']}]" if m.get("tag") else "")
            by = f"  <- {m['by']}" if m["by"] else ""
            print(f"{m['verdict'].upper() if m['verdict'] == 'missed' else m['verdict']:10} {m['folder']:14} {where}  "
                  f"{what}{by}{'  (judged again)' if note else ''}", flush=True)


def key(m):
    return (m["file"], m.get("line"), m.get("old", m.get("text")), m.get("new", m.get("replacement")))


def table(results):
    folders = {}
    for m in results:
        f = folders.setdefault(m["folder"], {"caught": 0, "missed": 0, "not built": 0, "not found": 0, "over budget": 0})
        f[m["verdict"]] = f.get(m["verdict"], 0) + 1
    rows = ["| folder | tried | caught | missed | not built | caught of built |", "|---|---:|---:|---:|---:|---:|"]
    for name, f in sorted(folders.items()):
        built = f["caught"] + f["missed"]
        share = f"{100 * f['caught'] / built:.0f} %" if built else "-"
        rows.append(f"| {name} | {built + f['not built']} | {f['caught']} | {f['missed']} | {f['not built']} | {share} |")
    return "\n".join(rows)


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("folders", nargs="*")
    p.add_argument("--changes", action="append", default=[])
    p.add_argument("--sample", type=int, default=40)
    p.add_argument("--seed", default="67")
    p.add_argument("--budget", type=float, default=900)
    p.add_argument("--stop-at")
    p.add_argument("-j", type=int, default=2)
    p.add_argument("--build-jobs", type=int, default=4)
    p.add_argument("--shards", type=int, default=3)
    p.add_argument("--keep")
    p.add_argument("--only")
    p.add_argument("--exclude", action="append", default=[])
    p.add_argument("--again", action="store_true")
    p.add_argument("--list", action="store_true")
    p.add_argument("--report")
    if "-h" in sys.argv or "--help" in sys.argv:
        print(__doc__)
        return 0
    args = p.parse_args()
    if not args.folders and not args.changes:
        p.error("name a folder or a --changes file (see --help)")
    run = Run(args)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(130))
    workers = [Worker(run, i) for i in range(args.j)]

    # The first worker's copy names the sources and the mutants; the others build meanwhile.
    # The mutants are made from the tree itself (read, never written); the sources built are
    # those of a build.ninja already there, else of a configured (not built) first worker.
    first = workers[0]
    mutants = []
    for path in args.changes:
        mutants += load_changes(path)
    if args.folders:
        ninja = next((d for d in (first.build, os.path.join(TOP, "build", "default"))
                      if os.path.isfile(os.path.join(d, "build.ninja"))), None)
        if ninja is None:
            first.setup(build=False)
            ninja = first.build
        sources = built_sources(ninja)
        per_folder = [pick(folder_mutants(f, sources, TOP), args.sample, args.seed, f.rstrip("/"))
                      for f in args.folders]
        # Folder by folder in turn, so that a run stopped early has a sample of every folder.
        while any(per_folder):
            for group in per_folder:
                if group:
                    mutants.append(group.pop(0))
    if args.only:
        mutants = [m for m in mutants if args.only in m["what"] or args.only in m.get("tag", "")]
    if args.list:
        for m in mutants:
            where = f"{m['file']}:{m['line']}" if "line" in m else m["file"]
            print(f"{m['folder']:14} {m['rule']:9} {where}  {m['what']}\n    - {m.get('old', m.get('text', '')).strip()}\n"
                  f"    + {m.get('new', m.get('replacement', '')).strip()}")
        print(f"{len(mutants)} mutants")
        if not args.keep:
            shutil.rmtree(run.root, ignore_errors=True)
        return 0
    # A rerun in the same --keep folder takes the verdicts it already has (their catches are
    # checked on the unchanged tree again at the end).
    done = {}
    path = os.path.join(run.root, "results.jsonl")
    for line in open(path) if os.path.isfile(path) else []:
        r = json.loads(line)
        if r.get("verdict") in ("caught", "missed", "not built") and str(r.get("seed")) == str(args.seed):
            done[key(r)] = r
    queue, again = [], []
    for m in mutants:
        r = done.get(key(m))
        if r and args.again and r["verdict"] in ("missed", "not built"):
            m["again"] = True
            again.append(m)
        elif r:
            m.update(verdict=r["verdict"], by=r["by"], resumed=True)
            run.results.append(m)
            if m["verdict"] == "caught":
                workers[len(run.results) % len(workers)].catches.append(m)
                counts = run.caught_by.setdefault(m["folder"], {})
                counts[m["by"]] = counts.get(m["by"], 0) + 1
        else:
            queue.append(m)
    run.queue = again + queue
    if len(mutants) > len(queue) + len(again):
        print(f"mutate: {len(mutants) - len(queue) - len(again)} verdicts taken from the last run in {run.root}", flush=True)
    print(f"mutate: {len(mutants)} mutants, {args.j} workers in {run.root}", flush=True)

    errors = []

    def setup(w):
        try:
            w.setup()
        except SystemExit as e:
            errors.append(str(e))
    threads = [threading.Thread(target=setup, args=(w,)) for w in workers]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if errors:
        print(errors[0], file=sys.stderr)
        if not args.keep:
            shutil.rmtree(run.root, ignore_errors=True)
        return 2
    if any(not (m.get("judge") or {}).get("node") and not (m.get("judge") or {}).get("gtest") for m in mutants):
        run.baseline(first)
    # The hand-written lists' own tests must pass on the unchanged tree, as before a run.
    for patterns in sorted({m["judge"]["gtest"] for m in mutants if (m.get("judge") or {}).get("gtest")}):
        failed = first.gtest(run.filter(patterns), 1800)
        if failed:
            print(f"mutate: the unchanged tree fails {failed} of {patterns}", file=sys.stderr)
            return 2
    start = time.time()
    threads = []
    for w in workers:
        t = threading.Thread(target=w.loop)
        t.worker = w
        t.start()
        threads.append(t)
    for t in threads:
        t.join()

    results = run.results
    print()
    print(table(results))
    print(f"\n{sum(m['verdict'] == 'caught' for m in results)} caught, {sum(m['verdict'] == 'missed' for m in results)} missed,"
          f" {sum(m.get('verdict') == 'not built' for m in results)} not built, {sum(m.get('verdict') == 'not found' for m in results)}"
          f" not found, {sum(m.get('verdict') == 'over budget' for m in mutants)} over the budget;"
          f" {time.time() - start:.0f} s with {args.j} workers; tests left out: {', '.join(sorted(run.left_out)) or 'none'}")
    if args.report:
        survivors = [m for m in results if m["verdict"] == "missed"]
        with open(args.report, "w") as f:
            f.write(table(results) + "\n\nSurvivors:\n\n")
            for m in survivors:
                where = f"{m['file']}:{m['line']}" if "line" in m else m["file"]
                f.write(f"- `{where}` {m['what']}: `{m.get('old', m.get('text', '')).strip()}` -> "
                        f"`{m.get('new', m.get('replacement', '')).strip()}`\n")
    if not args.keep:
        shutil.rmtree(run.root, ignore_errors=True)
    bad = any(m["verdict"] in ("missed", "not found") for m in results)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
