#!/usr/bin/env python3
"""Generates the C++ that runs the main patch's signal steps.

Reads tools/steps/steps.txt (one step a line) and writes
  patch/steps/VeltroPatchSteps.generated.inc  declarations, included inside class VeltroPatch
  patch/steps/VeltroPatchSteps.generated.cpp  the per-instance entry points, the block's step
                                        sequence and the per-object set-ups in step order

Before writing anything it checks the list: step numbers run 1, 2, 3 ... without gaps and
match their sections; every input names an earlier step's output or a scalar member; every
step kind gets the inputs its kernel takes; every object instance runs exactly once per block;
every feedback buffer is read before it is written (the one same-block buffer after); every
step output except the discarded ones and the two channel outputs is read later. Then it
pairs one-pole filters and smoothers that can run in one loop (see pair_one_poles), joins runs of arithmetic
steps into one loop each (see fuse_arithmetic), runs arithmetic steps later to join those that
meet into one loop (see group_arithmetic) and assigns the signal buffers: each envelope and
event holder has one of its own; any other buffer is reused once the last reader of its value
has run. Values that may hold one value over a block carry that knowledge to the steps that
can use it (see the held values below).

Usage: generate_steps.py [--check]
  --check  writes nothing; exits 1 when the files on disk differ from what would be written.
Only the Python standard library is used.
"""

import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
STEPS_FILE = ROOT / "tools" / "steps" / "steps.txt"
INC_FILE = ROOT / "patch" / "steps" / "VeltroPatchSteps.generated.inc"
CPP_FILE = ROOT / "patch" / "steps" / "VeltroPatchSteps.generated.cpp"

NUM_SIGNAL_BUFFERS = 194
NUM_STEPS = 480

# Arithmetic operations: argument kinds in call order ('s' signal, 'k' scalar member) and
# whether the kernel also takes the sample rate (after the inputs).
ARITHMETIC = {
    "copy_signal": ("s", False),
    "add_signals": ("ss", False),
    "add3_signals": ("sss", False),
    "subtract_signals": ("ss", False),
    "multiply_signals": ("ss", False),
    "max_signals": ("ss", False),
    "mix_signals": ("sss", False),
    "mix_toward_signal": ("kss", False),
    "map01_signal": ("kks", False),
    "scale01_to_range_signal": ("sss", False),
    "gain_signal": ("sk", False),
    "times_0p01_signal": ("s", False),
    "times_0p33_signal": ("s", False),
    "times_0p35_signal": ("s", False),
    "times_0p5_signal": ("s", False),
    "times_0p6_signal": ("s", False),
    "times_0p75_signal": ("s", False),
    "times_0p9_signal": ("s", False),
    "times_1p03_signal": ("s", False),
    "times_1p08_signal": ("s", False),
    "times_3p5_signal": ("s", False),
    "times_4_signal": ("s", False),
    "negate_signal": ("s", False),
    "plus_0p7_signal": ("s", False),
    "plus_1_signal": ("s", False),
    "one_minus_signal": ("s", False),
    "abs_signal": ("s", False),
    "atan_signal": ("s", False),
    "reciprocal_signal": ("s", False),
    "samplerate_over_signal": ("s", True),
    "ms_to_samples_signal": ("s", True),
    "ms_to_samples_fill": ("k", True),
    "clear_nonfinite_signal": ("s", False),
    "clip_0_1_signal": ("s", False),
    "clip_0_0p99_signal": ("s", False),
    "clip_0_1p13_signal": ("s", False),
    "clip_0_2_signal": ("s", False),
    "clip_0p001_20000_signal": ("s", False),
    "clip_0p01_19_signal": ("s", False),
    "clip_0p1_1_signal": ("s", False),
    "clip_0p2_3500_signal": ("s", False),
    "clip_1_20000_signal": ("s", False),
    "clip_20_13000_signal": ("s", False),
    "clip_20_20000_signal": ("s", False),
    "triangle_signal": ("ss", False),
}

FIXED_CUTOFF_ONEPOLES = {8, 9, 18, 27, 28, 29, 30, 31, 32, 33}
SCOPE_IDS = [37, 94, 105, 133, 173, 244, 255, 256, 287, 310, 311, 312, 313, 375, 734, 777, 832, 1040, 1090, 1205,
             1325, 1926]
NUMBER_DISPLAY_IDS = [24, 25, 136, 167, 285, 371, 384, 388, 1089]

# Every instance that runs once per block, by family: (pattern, the instance numbers).
FAMILIES = [
    ("lineramp_{:02d}", range(1, 44)),
    ("curveramp_{:02d}", range(1, 15)),
    ("eventsig_{:02d}", range(1, 34)),
    ("onepole_{:02d}", range(1, 34)),
    ("smoother_{:02d}", range(1, 9)),
    ("resonator_{:02d}", range(1, 3)),
    ("delaytilde_{:02d}", range(1, 9)),
    ("sineosc_{:02d}", range(1, 3)),
    ("phasor_{:02d}", range(1, 5)),
    ("mtof_{:02d}", range(1, 4)),
    ("limiter_{:02d}", range(1, 3)),
    ("highpass_{:02d}", range(1, 3)),
    ("scale_{:02d}", range(1, 5)),
    ("sigbuffer_{:02d}_read", range(1, 8)),
    ("sigbuffer_{:02d}_write", range(1, 8)),
    ("numbertilde_obj_{}", NUMBER_DISPLAY_IDS),
    ("scopetilde_obj_{}", SCOPE_IDS),
    ("snapshot_{:02d}", range(1, 5)),
    ("Subpatcher_{:02d}", range(9, 13)),
]

SUBPATCHERS = {
    # name: (member, inputs, outputs)
    "Subpatcher_09": ("p_obj_1475", 0, 0),
    "Subpatcher_10": ("patcher_obj_163", 2, 2),
    "Subpatcher_11": ("patcher_obj_511", 3, 1),
    "Subpatcher_12": ("patcher_obj_521", 2, 1),
}

# The buffer that holds its value within the same block; the others carry one block.
SAME_BLOCK_SIGNAL_BUFFERS = {7}

STEP_RE = re.compile(r"^S(\d+) ([A-Za-z0-9_]+)( process)?(?: \(([^)]*)\))?(?: -> (.+))?$")
SECTION_RE = re.compile(r"^@section S(\d+) S(\d+) (.+)$")


class ListError(Exception):
    pass


class Step:
    def __init__(self, number, name, is_process, inputs, outputs_spec, line):
        self.number = number
        self.name = name
        self.is_process = is_process
        self.inputs = inputs
        self.outputs_spec = outputs_spec
        self.line = line
        self.kind = None
        self.outputs = []  # value names this step produces ("S6", "S347a" ...)
        self.channel = None  # "channel1" / "channel2"
        self.discard = False


def parse(text):
    steps = []
    sections = []
    for line_number, raw in enumerate(text.splitlines(), 1):
        line = raw.strip()
        if not line or line.startswith("#"):
            continue
        m = SECTION_RE.match(line)
        if m:
            sections.append((int(m.group(1)), int(m.group(2)), m.group(3), len(steps)))
            continue
        m = STEP_RE.match(line)
        if not m:
            raise ListError(f"line {line_number}: not a step: {raw!r}")
        inputs = [a.strip() for a in m.group(4).split(",")] if m.group(4) else []
        steps.append(Step(int(m.group(1)), m.group(2), m.group(3) is not None, inputs, m.group(5), line_number))
    return steps, sections


def classify(step):
    """Sets step.kind and returns the expected input kinds ('s'/'k') and the output count."""
    name = step.name
    if step.is_process:
        if name not in SUBPATCHERS:
            raise ListError(f"S{step.number}: unknown subpatcher {name}")
        step.kind = "subpatcher"
        _, ins, outs = SUBPATCHERS[name]
        return "s" * ins, outs
    if name in ARITHMETIC:
        step.kind = "arithmetic"
        return ARITHMETIC[name][0], 1
    patterns = [
        (r"lineramp_\d\d", "lineramp", "", 1),
        (r"curveramp_\d\d", "curveramp", "", 1),
        (r"eventsig_\d\d", "eventsig", "", 1),
        (r"phasor_\d\d", "phasor", "s", 1),
        (r"resonator_\d\d", "resonator", "sss", 1),
        (r"delaytilde_\d\d", "delaytilde", "ss", 1),
        (r"mtof_\d\d", "mtof", "s", 1),
        (r"sineosc_\d\d", "sineosc", "s", 1),
        (r"limiter_\d\d", "limiter", "s", 1),
        (r"highpass_\d\d", "highpass", "s", 1),
        (r"scale_\d\d", "scale", "s", 1),
        (r"sigbuffer_\d\d_read", "sigbuffer_read", "", 1),
        (r"sigbuffer_\d\d_write", "sigbuffer_write", "s", 0),
        (r"numbertilde_obj_\d+", "numbertilde", "s", 1),
        (r"scopetilde_obj_\d+", "scopetilde", "s", 0),
        (r"snapshot_\d\d", "snapshot", "s", 0),
    ]
    if re.fullmatch(r"onepole_\d\d", name):
        step.kind = "onepole"
        return ("s" if int(name[-2:]) in FIXED_CUTOFF_ONEPOLES else "ss"), 1
    if re.fullmatch(r"smoother_\d\d", name):
        step.kind = "smoother"
        # smoother_05 follows its target member, which the Spike setter writes with scalar_01.
        return ("kss" if name == "smoother_05" else "sss"), 1
    for pattern, kind, ins, outs in patterns:
        if re.fullmatch(pattern, name):
            step.kind = kind
            return ins, outs
    raise ListError(f"S{step.number}: unknown step kind {name}")


def check(steps, sections):
    if [s.number for s in steps] != list(range(1, len(steps) + 1)):
        raise ListError("step numbers do not run 1, 2, 3 ... without gaps")
    if len(steps) != NUM_STEPS:
        raise ListError(f"{len(steps)} steps, expected {NUM_STEPS}")
    # Sections: contiguous, covering the list, each holding exactly its own range.
    expected_first = 1
    for i, (first, last, title, index) in enumerate(sections):
        end = sections[i + 1][3] if i + 1 < len(sections) else len(steps)
        numbers = [s.number for s in steps[index:end]]
        if first != expected_first or numbers != list(range(first, last + 1)):
            raise ListError(f"section '{title}' does not hold exactly S{first} to S{last}")
        expected_first = last + 1
    if expected_first != len(steps) + 1:
        raise ListError("the sections do not cover the list")

    produced = {}  # value -> producing step number
    scalars_in_order = []
    for step in steps:
        kinds, output_count = classify(step)
        if len(step.inputs) != len(kinds):
            raise ListError(f"S{step.number} {step.name}: {len(step.inputs)} inputs, expected {len(kinds)}")
        for arg, kind in zip(step.inputs, kinds):
            if kind == "k":
                if not re.fullmatch(r"scalar_\d\d", arg):
                    raise ListError(f"S{step.number}: {arg} where a scalar member is expected")
                if arg not in scalars_in_order:
                    scalars_in_order.append(arg)
            else:
                if arg not in produced:
                    raise ListError(f"S{step.number}: input {arg} is not the output of an earlier step")
        if step.name == "smoother_05" and step.inputs[0] != "scalar_01":
            raise ListError("S75: smoother_05 follows the Spike target, scalar_01")
        spec = step.outputs_spec
        if spec in ("channel1", "channel2"):
            if output_count != 1:
                raise ListError(f"S{step.number}: a channel output needs a step with one output")
            step.channel = spec
            step.outputs = [f"S{step.number}"]
        elif spec == "discard":
            if step.kind != "numbertilde":
                raise ListError(f"S{step.number}: only number displays discard their output here")
            step.discard = True
            step.outputs = [f"S{step.number}"]
        elif spec is not None:
            names = [v.strip() for v in spec.split(",")]
            if len(names) != output_count or names != [f"S{step.number}{c}" for c in "ab"[: len(names)]]:
                raise ListError(f"S{step.number}: outputs {spec} do not fit a step with {output_count} outputs")
            step.outputs = names
        else:
            if output_count > 1:
                raise ListError(f"S{step.number}: name the {output_count} outputs")
            step.outputs = [f"S{step.number}"] if output_count == 1 else []
        for value in step.outputs:
            produced[value] = step.number

    expected_scalars = [f"scalar_{i:02d}" for i in range(1, 27)]
    if scalars_in_order != expected_scalars:
        raise ListError(f"scalar members first read out of order or missing: {scalars_in_order}")

    uses = {}  # object instance -> the steps that run it
    for step in steps:
        if step.kind != "arithmetic":
            uses.setdefault(step.name, []).append(step.number)
    for pattern, numbers in FAMILIES:
        for number in numbers:
            instance = pattern.format(number)
            count = len(uses.get(instance, []))
            if count != 1:
                raise ListError(f"{instance} runs {count} times per block, expected once")
    known = {pattern.format(n) for pattern, numbers in FAMILIES for n in numbers}
    unknown = sorted(set(uses) - known)
    if unknown:
        raise ListError(f"instances outside the patch's families: {unknown}")
    for number in range(1, 8):
        read = uses[f"sigbuffer_{number:02d}_read"][0]
        write = uses[f"sigbuffer_{number:02d}_write"][0]
        same_block = number in SAME_BLOCK_SIGNAL_BUFFERS
        if (write < read) != same_block:
            raise ListError(f"sigbuffer_{number:02d}: read at S{read}, written at S{write}")

    readers = {}
    for step in steps:
        for arg in step.inputs:
            if arg in produced:
                readers.setdefault(arg, []).append(step.number)
    for step in steps:
        for value in step.outputs:
            if value not in readers and not step.discard and step.channel is None:
                raise ListError(f"{value} ({step.name}) is never read")
            if value in readers and (step.discard or step.channel is not None):
                raise ListError(f"{value} is read although it leaves through {step.outputs_spec}")
    return readers


class PairedStep:
    """Two one-pole steps, two smoother steps or two other recursions of one kind run as one call
    at one place of the sequence (see pair_one_poles and pair_recursions)."""

    def __init__(self, first, second, number):
        self.first = first
        self.second = second
        self.number = number
        self.kind = first.kind + "_pair"
        self.inputs = first.inputs + second.inputs
        self.outputs = first.outputs + second.outputs
        self.channel = None
        self.discard = False


# Steps that only compute their outputs from their inputs and their own state (no engine
# reports): pair_one_poles may run them later than listed.
MOVABLE_KINDS = {"arithmetic", "limiter"}


def movable_later(step):
    """Whether step may run later in the block than listed. A feedback buffer's write may too,
    unless its buffer is read later in the same block: the read of every other one comes before
    its write, and still does."""
    if step.kind == "sigbuffer_write":
        return int(step.name[len("sigbuffer_"):][:2]) not in SAME_BLOCK_SIGNAL_BUFFERS
    return step.kind in MOVABLE_KINDS


def pair_one_poles(steps, readers):
    """Pairs one-pole steps that can run in one loop, where their two recursions overlap, and
    returns the sequence to run (steps and PairedSteps) with the readers of each value as
    positions in that sequence.

    A one-pole filter changes nothing but its own state and its output, so it may move within
    the sequence as long as what it reads exists and what reads it comes after it: a later filter
    B joins an earlier one A at A's place when every value B reads is made before A (or is A's
    output, as B's signal input: two filters in series), or A joins B at B's place when nothing
    but B reads A's output before B. In the second case, the steps between the two that depend
    on A's output (directly or through one another) may move with A to just after B, when each of
    them may run later (movable_later) and B depends on none of them. Failing both, a smoother
    B joins A at A's place when the steps between them that B depends on are arithmetic reading
    nothing of A's: they move to just before A. Each filter looks for the nearest earlier one it
    can pair with.

    Smoothers pair the same way, with one another (whose kernel runs two side by side where
    both follow held times), but never in series; smoother_05, which follows its target member,
    stays on its own."""
    produced = {}
    for step in steps:
        for value in step.outputs:
            produced[value] = step.number
    by_number = {step.number: step for step in steps}
    one_poles = [step for step in steps if step.kind == "onepole" or
                 (step.kind == "smoother" and all(arg.startswith("S") for arg in step.inputs))]
    pair_of = {}  # step number -> (first, second, place)
    moved_after = {}  # second's step number -> the steps that move to just after the pair
    moved_before = {}  # first's step number -> the steps that move to just before the pair
    moved = set()
    for second in one_poles:
        if second.number in pair_of or second.number in moved:
            continue
        for first in reversed([step for step in one_poles
                               if step.number < second.number and step.kind == second.kind]):
            if first.number in pair_of or first.number in moved:
                continue
            # Smoothers never in series.
            if second.kind == "smoother" and any(value in second.inputs for value in first.outputs):
                continue
            # A filter in series may read the first's output only as its signal input.
            if any(value in second.inputs[1:] for value in first.outputs):
                continue
            hoist = all(produced[arg] < first.number or (index == 0 and arg in first.outputs)
                        for index, arg in enumerate(second.inputs) if arg in produced)
            if hoist:
                pair_of[first.number] = pair_of[second.number] = (first, second, first.number)
                break
            # The steps between the two that depend on the first's output.
            dependent_values = set(first.outputs)
            dependents = []
            for number in range(first.number + 1, second.number):
                step = by_number[number]
                if any(arg in dependent_values for arg in step.inputs):
                    dependents.append(step)
                    dependent_values.update(step.outputs)
            if any(arg in dependent_values for arg in second.inputs):
                continue
            if all(movable_later(step) and step.number not in moved for step in dependents):
                pair_of[first.number] = pair_of[second.number] = (first, second, second.number)
                moved_after[second.number] = dependents
                moved.update(step.number for step in dependents)
                break
            # Smoothers: the steps between the two that the second depends on (directly or
            # through one another), when all are arithmetic that reads nothing of the first's,
            # may run just before the first, and the second with it. (One-poles pair better as
            # they do: a filter taken this way leaves its nearer partner alone.)
            needed = {arg for arg in second.inputs if arg in produced and produced[arg] > first.number}
            prerequisites = []
            for number in range(second.number - 1, first.number, -1):
                step = by_number[number]
                if any(value in needed for value in step.outputs):
                    prerequisites.insert(0, step)
                    needed.update(arg for arg in step.inputs if arg in produced and produced[arg] > first.number)
            if second.kind == "smoother" and prerequisites and \
                    all(step.kind == "arithmetic" and step.number not in moved and
                                     not any(arg in first.outputs for arg in step.inputs)
                                     for step in prerequisites):
                pair_of[first.number] = pair_of[second.number] = (first, second, first.number)
                moved_before[first.number] = prerequisites
                moved.update(step.number for step in prerequisites)
                break

    sequence = []
    position_of = {}  # step number -> its position in the sequence
    for step in steps:
        if step.number in moved:
            continue
        pair = pair_of.get(step.number)
        if pair is None:
            position_of[step.number] = len(sequence)
            sequence.append(step)
        elif pair[2] == step.number:
            for prerequisite in moved_before.get(step.number, []):
                position_of[prerequisite.number] = len(sequence)
                sequence.append(prerequisite)
            position_of[pair[0].number] = position_of[pair[1].number] = len(sequence)
            sequence.append(PairedStep(pair[0], pair[1], step.number))
            for dependent in moved_after.get(step.number, []):
                position_of[dependent.number] = len(sequence)
                sequence.append(dependent)
    positioned_readers = {value: sorted(position_of[number] for number in numbers)
                          for value, numbers in readers.items()}
    return sequence, positioned_readers


# Recursions whose kernels run two of a kind in one loop (performPair).
PAIRED_RECURSIONS = {"resonator", "limiter", "phasor"}


def joined_place(sequence, readers, made_at, first_position, second_position):
    """Where the item at second_position and the earlier one at first_position may run as one:
    at the first's place when every value the second reads is made before the first, at the
    second's when nothing reads the first's outputs before the second; None when neither, or
    when the second reads the first's outputs."""
    first, second = sequence[first_position], sequence[second_position]
    if any(value in second.inputs for value in first.outputs):
        return None
    if all(made_at[arg] < first_position for arg in second.inputs if arg in made_at):
        return first_position
    if all(position >= second_position for value in first.outputs for position in readers.get(value, [])):
        return second_position
    return None


def rebuilt(sequence, readers, joins, make):
    """The sequence with each join (first position, second position, place) run as make(first,
    second, number) at its place, and the readers' positions in it."""
    taken = {}
    for join in joins:
        taken[join[0]] = taken[join[1]] = join
    result = []
    new_position = {}
    for position, item in enumerate(sequence):
        join = taken.get(position)
        if join is None:
            new_position[position] = len(result)
            result.append(item)
        elif join[2] == position:
            new_position[join[0]] = new_position[join[1]] = len(result)
            result.append(make(sequence[join[0]], sequence[join[1]], item.number))
    return result, {value: sorted(new_position[p] for p in positions) for value, positions in readers.items()}


def pair_recursions(sequence, readers):
    """Pairs the resonators, the limiters and the phasors in the sequence, two of a kind, so that
    their recursions overlap in one loop. Like a one-pole filter, each changes nothing but its own
    state and its output (a phasor's reset requests come from events before the block runs): a
    later one joins the nearest earlier one it can (see joined_place). Never in series, and never
    on a host channel (the channels may share memory). Returns the new sequence and the readers'
    positions in it."""
    made_at = {value: position for position, item in enumerate(sequence) for value in item.outputs}
    joins = []
    taken = set()
    for second_position, second in enumerate(sequence):
        if second.kind not in PAIRED_RECURSIONS or second_position in taken or second.channel is not None:
            continue
        for first_position in range(second_position - 1, -1, -1):
            first = sequence[first_position]
            if first.kind != second.kind or first_position in taken or first.channel is not None:
                continue
            place = joined_place(sequence, readers, made_at, first_position, second_position)
            if place is not None:
                joins.append((first_position, second_position, place))
                taken.update((first_position, second_position))
                break
    return rebuilt(sequence, readers, joins, PairedStep)


class OnePoleLanes:
    """Up to MAX_ONE_POLE_LANES one-pole filters run as one loop at one place (see
    join_one_poles)."""

    def __init__(self, first, second, number):
        self.parts = one_pole_parts(first) + one_pole_parts(second)
        self.number = number
        self.kind = "onepole_lanes"
        self.inputs = [arg for part in self.parts for arg in part.inputs]
        self.outputs = [value for part in self.parts for value in part.outputs]
        self.channel = None
        self.discard = False


MAX_ONE_POLE_LANES = 4


def one_pole_parts(item):
    """The one-pole filters of a filter, a pair or lanes, in the order they run."""
    if item.kind == "onepole":
        return [item]
    if item.kind == "onepole_pair":
        return [item.first, item.second]
    return list(item.parts)


ONE_POLE_KINDS = ("onepole", "onepole_pair", "onepole_lanes")


def may_run_earlier(item, sequence, position, write_at):
    """Whether item, at position, may run earlier in the block: it computes its outputs from its
    inputs and its own state alone (a feedback buffer's read: when its write comes later still,
    as it reads the last block's content)."""
    if item.kind == "sigbuffer_read":
        return write_at.get(item.name[: -len("_read")], -1) > position
    return item.kind in ("arithmetic", "limiter", "resonator") + ONE_POLE_KINDS


def may_run_later(item):
    return movable_later(item) or item.kind in ("resonator",) + ONE_POLE_KINDS


def joined_order(sequence, first_position, second_position, write_at):
    """The positions of the sequence in a new order in which the one-pole item at second_position
    runs next to the earlier one at first_position, as the pair (first, second) at the place of
    None; None when they cannot. The steps between the two that the second depends on move with
    it to just before the first, when each may run earlier; failing that, those that depend on the
    first move with it to just after the second, when each may run later. Never when the second
    depends on the first."""
    first, second = sequence[first_position], sequence[second_position]
    between = range(first_position + 1, second_position)
    # The steps between that depend on the first's outputs, directly or through one another.
    dependent_values = set(first.outputs)
    dependents = []
    for position in between:
        if any(arg in dependent_values for arg in sequence[position].inputs):
            dependents.append(position)
            dependent_values.update(sequence[position].outputs)
    if any(arg in dependent_values for arg in second.inputs):
        return None
    # The steps between that the second depends on.
    needed = set(second.inputs)
    prerequisites = []
    for position in reversed(between):
        if any(value in needed for value in sequence[position].outputs):
            prerequisites.insert(0, position)
            needed.update(sequence[position].inputs)
    before = list(range(first_position))
    after = list(range(second_position + 1, len(sequence)))
    if all(may_run_earlier(sequence[p], sequence, p, write_at) for p in prerequisites):
        rest = [p for p in between if p not in prerequisites]
        return before + prerequisites + [None] + rest + after
    if all(may_run_later(sequence[p]) for p in dependents):
        rest = [p for p in between if p not in dependents]
        return before + rest + [None] + dependents + after
    return None


def reordered(sequence, readers, order, first_position, second_position, joined):
    """The sequence in `order` (from joined_order), with `joined` at the place of None standing
    for the items at first_position and second_position, and the readers' positions in it."""
    new_position = {}
    result = []
    for position in order:
        if position is None:
            new_position[first_position] = new_position[second_position] = len(result)
            result.append(joined)
        else:
            new_position[position] = len(result)
            result.append(sequence[position])
    return result, {value: sorted(new_position[p] for p in positions) for value, positions in readers.items()}


def join_one_poles(sequence, readers):
    """Joins one-pole filters, pairs and lanes, up to MAX_ONE_POLE_LANES filters, into one loop
    where their recursions overlap: a later one joins the nearest earlier one it can (see
    joined_order), its filters after the earlier one's (a filter in series still follows the one
    it reads). Filters whose output is looked at after they run stay as they are. Returns the new
    sequence and the readers' positions in it."""
    def joinable(item):
        return item.kind in ONE_POLE_KINDS and not observed_outputs(item) and item.channel is None

    def lanes(item):
        return len(one_pole_parts(item))

    joined = True
    while joined:
        joined = False
        write_at = {item.name[: -len("_write")]: position for position, item in enumerate(sequence)
                    if item.kind == "sigbuffer_write"}
        for second_position, second in enumerate(sequence):
            if not joinable(second) or lanes(second) >= MAX_ONE_POLE_LANES:
                continue
            for first_position in range(second_position - 1, -1, -1):
                first = sequence[first_position]
                if not joinable(first) or lanes(first) + lanes(second) > MAX_ONE_POLE_LANES:
                    continue
                order = joined_order(sequence, first_position, second_position, write_at)
                if order is None:
                    continue
                sequence, readers = reordered(sequence, readers, order, first_position, second_position,
                                              OnePoleLanes(first, second, first.number))
                joined = True
                break
            if joined:
                break
    return sequence, readers


class FilterWithSmoother:
    """A one-pole filter on its fixed cutoff and a smoother run as one call at one place (see
    join_filters_with_smoothers)."""

    def __init__(self, first, second, number):
        self.filter, self.smoother = (first, second) if first.kind == "onepole" else (second, first)
        self.number = number
        self.kind = "onepole_smoother"
        self.inputs = first.inputs + second.inputs
        self.outputs = first.outputs + second.outputs
        self.channel = None
        self.discard = False


def join_filters_with_smoothers(sequence, readers):
    """Joins a one-pole filter on its fixed cutoff that runs on its own with a smoother that runs
    on its own (not smoother_05, which follows its target member), so that their recursions
    overlap in one loop: the later one joins the nearest earlier one it can (see joined_order).
    Returns the new sequence and the readers' positions in it."""
    def filter_alone(item):
        return item.kind == "onepole" and len(item.inputs) == 1 and not observed_outputs(item) and \
            item.channel is None

    def smoother_alone(item):
        return item.kind == "smoother" and item.name != "smoother_05" and not observed_outputs(item) and \
            item.channel is None

    joined = True
    while joined:
        joined = False
        write_at = {item.name[: -len("_write")]: position for position, item in enumerate(sequence)
                    if item.kind == "sigbuffer_write"}
        for second_position, second in enumerate(sequence):
            if not (filter_alone(second) or smoother_alone(second)):
                continue
            wanted = smoother_alone if filter_alone(second) else filter_alone
            for first_position in range(second_position - 1, -1, -1):
                first = sequence[first_position]
                if not wanted(first):
                    continue
                order = joined_order(sequence, first_position, second_position, write_at)
                if order is None:
                    continue
                sequence, readers = reordered(sequence, readers, order, first_position, second_position,
                                              FilterWithSmoother(first, second, first.number))
                joined = True
                break
            if joined:
                break
    return sequence, readers


# Arithmetic steps that may run inside a fused loop (every one with a signal input).
FUSABLE = set(ARITHMETIC) - {"ms_to_samples_fill"}


class FusedStep:
    """A chain of arithmetic steps run as one loop at one place (see fuse_arithmetic)."""

    def __init__(self, steps):
        self.steps = steps
        self.number = steps[0].number
        self.kind = "fused"
        internal = {value for step in steps[:-1] for value in step.outputs}
        self.inputs = []  # the chain's inputs from outside it, in the order of first use
        for step in steps:
            for arg in step.inputs:
                if arg not in internal and arg not in self.inputs:
                    self.inputs.append(arg)
        self.outputs = steps[-1].outputs
        self.channel = steps[-1].channel
        self.discard = steps[-1].discard


def is_fusable(item):
    return item.kind == "arithmetic" and item.name in FUSABLE


def fuse_arithmetic(sequence, readers):
    """Joins runs of arithmetic steps, each of whose outputs only the next one reads, into one
    loop per run, so that the values passed along a run stay in registers and the block is read
    and written once. Returns the new sequence and the readers' positions in it."""
    fused = []
    new_position = {}  # position in the given sequence -> position in the new one
    position = 0
    while position < len(sequence):
        chain = [sequence[position]]
        while is_fusable(chain[-1]):
            tail = chain[-1]
            following = position + len(chain)
            if following >= len(sequence) or not is_fusable(sequence[following]):
                break
            if tail.channel is not None or tail.discard or len(tail.outputs) != 1:
                break
            if set(readers.get(tail.outputs[0], [])) != {following}:
                break
            chain.append(sequence[following])
        for offset in range(len(chain)):
            new_position[position + offset] = len(fused)
        fused.append(chain[0] if len(chain) == 1 else FusedStep(chain))
        position += len(chain)
    fused_readers = {value: sorted(new_position[p] for p in positions) for value, positions in readers.items()}
    return fused, fused_readers


class GroupStep:
    """Arithmetic steps run as one loop at one place, whether or not they read one another (see
    group_arithmetic)."""

    def __init__(self, parts, readers_outside):
        self.steps = parts  # single arithmetic steps, in sequence order
        self.number = parts[0].number
        self.kind = "group"
        produced = {value for part in parts for value in part.outputs}
        self.inputs = []  # from outside the group, in the order of first use
        for part in parts:
            for arg in part.inputs:
                if arg not in produced and arg not in self.inputs:
                    self.inputs.append(arg)
        # The values that a step after the group reads; the others stay in registers.
        self.outputs = [value for part in parts for value in part.outputs if value in readers_outside]
        self.channel = None
        self.discard = False


def groupable(item, holding):
    """Arithmetic that may join a group: not one with a held form (its inputs may all hold), and
    not one that writes a host channel (the channels may share memory)."""
    return item.kind in ("arithmetic", "fused") and item.channel is None and not item.discard and \
        not all(arg in holding for arg in item.inputs if arg.startswith("S"))


def group_arithmetic(sequence, readers):
    """Runs arithmetic steps later than listed, each up to the first step outside arithmetic that
    reads what it makes, and joins those that meet there into one loop. Every operation is
    element-wise: one loop that runs the steps' operations for each sample in step order gives
    the bits of the steps one after the other (and no output shares a buffer with an input of
    the group: the buffers of its inputs are held until the group has run). The steps with a held
    form stay on their own. Returns the new sequence and the readers' positions in it."""
    holding = may_hold(sequence, observed=True)
    grouped = []
    new_position = {}
    pending = []  # (old position, item)

    def flush():
        if not pending:
            return
        position = len(grouped)
        parts = []
        for old, item in pending:
            new_position[old] = position
            parts += item.steps if item.kind == "fused" else [item]
        pending_positions = {old for old, _ in pending}
        outside = {value for value, positions in readers.items()
                   if any(p not in pending_positions for p in positions)}
        grouped.append(parts[0] if len(parts) == 1 else GroupStep(parts, outside))
        pending.clear()

    for old, item in enumerate(sequence):
        if groupable(item, holding):
            pending.append((old, item))
            continue
        made = {value for _, p in pending for value in p.outputs}
        if any(arg in made for arg in item.inputs):
            flush()
        new_position[old] = len(grouped)
        grouped.append(item)
    flush()
    grouped_readers = {value: sorted(new_position[p] for p in positions) for value, positions in readers.items()}
    return grouped, grouped_readers


# Envelopes and event holders: each has an output buffer of its own, which no other step
# writes, so that a holder that holds the value it wrote in the last block need not write it
# again (HeldOutput in patch/signal/PatchObjects.h).
HOLDER_KINDS = {"lineramp", "curveramp", "eventsig"}


def owns_buffer(step, holding):
    """Whether step's output has a buffer of its own: a holder's, and that of arithmetic with a
    held form (unless it leaves through a host channel), which keeps a value it held in the last
    block without writing it again."""
    if step.kind in HOLDER_KINDS:
        return True
    return reads_held(step, holding) and step.kind in ("arithmetic", "fused", "scale") and step.channel is None


def feedback_reads_in_place(sequence, readers):
    """The outputs of feedback buffer reads that the steps may read in the feedback buffer itself
    (value -> the C++ of that buffer): those whose every reader runs before the buffer's write,
    which alone changes it. The read itself then copies nothing."""
    position_of = {}
    for position, step in enumerate(sequence):
        if step.kind in ("sigbuffer_read", "sigbuffer_write"):
            position_of[step.name] = position
    in_place = {}
    for position, step in enumerate(sequence):
        if step.kind != "sigbuffer_read":
            continue
        base = step.name[: -len("_read")]
        write = position_of[base + "_write"]
        value = step.outputs[0]
        if position < write and max(readers[value]) < write:
            in_place[value] = f"{base}.buffer"
    return in_place


def feedback_writes_in_place(sequence, readers, holding):
    """The values that their step may write straight into the feedback buffer that keeps them
    (value -> the C++ of that buffer), so that the buffer's write copies nothing: a value kept
    for the next block whose step runs after the last reader of the buffer's old content, is
    made in no buffer of its step's own and leaves through no host channel."""
    position_of = {}
    made_at = {}
    for position, step in enumerate(sequence):
        if step.kind in ("sigbuffer_read", "sigbuffer_write"):
            position_of[step.name] = position
        for value in step.outputs:
            made_at[value] = position
    in_place = {}
    for step in sequence:
        if step.kind != "sigbuffer_write":
            continue
        base = step.name[: -len("_write")]
        if int(base[len("sigbuffer_"):]) in SAME_BLOCK_SIGNAL_BUFFERS:
            continue
        value = step.inputs[0]
        maker = sequence[made_at[value]]
        read = sequence[position_of[base + "_read"]]
        last_old_reader = max(readers[read.outputs[0]] + [position_of[base + "_read"]])
        if last_old_reader < made_at[value] and maker.channel is None and not maker.discard and \
                not owns_buffer(maker, holding):
            in_place[value] = f"{base}.buffer"
    return in_place


def assign_buffers(sequence, readers):
    """Value -> buffer index, for the sequence and the positions of the readers in it. A buffer
    is free again once its value's last reader has run, except one that its step owns (see
    owns_buffer), which no other value ever takes; a step's outputs never share a buffer with its
    own inputs."""
    last_reader = {value: max(positions) for value, positions in readers.items()}
    holding_values = may_hold(sequence, observed=True)
    assignment = dict(feedback_reads_in_place(sequence, readers))
    assignment.update(feedback_writes_in_place(sequence, readers, holding_values))
    # The owned buffers first, in step order: no other value takes them, before or after.
    owned = []
    for step in sequence:
        if owns_buffer(step, holding_values):
            if step.outputs[0] not in readers:
                raise ListError(f"S{step.number}: a holder's output must be read")
            assignment[step.outputs[0]] = len(owned)
            owned.append(step.outputs[0])
    free = list(range(len(owned), NUM_SIGNAL_BUFFERS))
    holding = {}  # buffer -> value
    for position, step in enumerate(sequence):
        if owns_buffer(step, holding_values):
            continue
        for buffer, value in list(holding.items()):
            if last_reader[value] < position:
                del holding[buffer]
                free.append(buffer)
        free.sort()
        for value in step.outputs:
            if value not in readers or value in assignment:
                continue
            if not free:
                raise ListError(f"S{step.number}: more than {NUM_SIGNAL_BUFFERS} signals alive at once")
            buffer = free.pop(0)
            holding[buffer] = value
            assignment[value] = buffer
    return assignment


def signal_expression(value, assignment):
    where = assignment[value]
    return where if isinstance(where, str) else f"b[{where}]"


def output_expression(step, value, assignment):
    if step.channel == "channel1":
        return "channel1"
    if step.channel == "channel2":
        return "channel2"
    if value in assignment:
        return signal_expression(value, assignment)
    if step.discard:
        return "nullptr"  # a number display whose output nothing reads keeps none
    return "scratchOutputBuffer"


# ---- entry points: declaration and body per kind ----

def entry_point(step):
    """(declaration without the class prefix, body) of the step's per-instance function, or None."""
    name = step.name
    kind = step.kind
    if kind in ("lineramp", "curveramp", "eventsig"):
        return None  # the sequence calls the holders' inline forms (step_call)
    if kind == "phasor":
        return (f"void {name}_perform (const double* frequency, double* out, uint64_t n)",
                f"{name}.perform (frequency, out, n);")
    if kind == "onepole":
        if len(step.inputs) == 1:
            return (f"void {name}_perform (const double* x, double* out, uint64_t n)",
                    f"{name}.perform (x, out, n, sampleRate);")
        return (f"void {name}_perform (const double* x, const double* cutoff, double* out, uint64_t n)",
                f"{name}.perform (x, cutoff, out, n, sampleRate);")
    if kind == "smoother":
        if name == "smoother_05":
            return (f"void {name}_perform (const double* up, const double* down, double* out, uint64_t n)",
                    f"{name}.performOnTarget (up, down, out, n);")
        return (f"void {name}_perform (const double* x, const double* up, const double* down, double* out, "
                f"uint64_t n)", f"{name}.perform (x, up, down, out, n);")
    if kind == "resonator":
        return (f"void {name}_perform (const double* x, const double* frequency, const double* q, double* out, "
                f"uint64_t n)", f"{name}.perform (x, frequency, q, out, n, sampleRate);")
    if kind == "delaytilde":
        return (f"void {name}_perform (const double* delay, const double* x, double* out, uint64_t n)",
                f"{name}.perform (delay, x, out, n);")
    if kind == "mtof":
        return f"void {name}_perform (const double* note, double* out, uint64_t n)", f"{name}.perform (note, out, n);"
    if kind == "sineosc":
        return (f"void {name}_perform (const double* phase, double* out, double* phaseOut, uint64_t n)",
                f"{name}.perform (phase, out, phaseOut, n);")
    if kind in ("limiter", "highpass"):
        return f"void {name}_perform (const double* x, double* out, uint64_t n)", f"{name}.perform (x, out, n);"
    if kind == "scale":
        return (f"void {name}_perform (const double* x, double* out, uint64_t n)",
                f"Scalers::{name}.perform (x, out, n);")
    if kind == "sigbuffer_read":
        base = name[: -len("_read")]
        return f"void {name} (double* out, uint64_t n)", f"{base}.read (out, n);"
    if kind == "sigbuffer_write":
        base = name[: -len("_write")]
        return f"void {name} (const double* x, uint64_t n)", f"{base}.write (x, n);"
    if kind == "numbertilde":
        return (f"void {name}_perform (const double* x, double* out, uint64_t n)",
                f"{name}.perform (x, out, n, getEngine(), this, currentTime, inverseSampleRate);")
    if kind == "scopetilde":
        return (f"void {name}_perform (const double* x, const double* secondInput, uint64_t n)",
                f"{name}.perform (x, secondInput, n, getEngine(), currentTime);")
    if kind == "snapshot":
        return (f"void {name}_perform (const double* x, uint64_t n)",
                f"{name}.perform (x, n, getEngine(), this, currentTime, sampleRate, inverseSampleRate);")
    return None


def fused_call(step, assignment):
    """The C++ lines of a fused run: its arrays and scalars in locals (a store to the output could
    otherwise be taken to change a member), then one loop of element forms, compiled for the path
    of the step sequence that holds it (see generate). The output is one of the inputs or a buffer
    apart from them all, and each sample's operations read that sample alone before its output is
    written: no sample of the loop depends on another (ivdep: it vectorises without overlap
    checks)."""
    lines = ["{"]
    names = {}
    for index, arg in enumerate(step.inputs):
        if arg.startswith("S"):
            lines.append(f"    const double* const in{index} = {signal_expression(arg, assignment)};")
            names[arg] = f"in{index}[i]"
        else:
            lines.append(f"    const double k{index} = {arg};")
            names[arg] = f"k{index}"
    if any(ARITHMETIC[part.name][1] for part in step.steps):
        lines.append("    const double rate = sampleRate;")
    last = step.steps[-1]
    lines.append(f"    double* const out = {output_expression(last, last.outputs[0], assignment)};")
    lines.append("    VELTRO_INDEPENDENT_SAMPLES")
    lines.append("    for (uint64_t i = 0; i < n; ++i)")
    lines.append("    {")
    for part in step.steps:
        args = [names[arg] for arg in part.inputs] + (["rate"] if ARITHMETIC[part.name][1] else [])
        expression = f"Element::{part.name} ({', '.join(args)})"
        if part is last:
            lines.append(f"        out[i] = {expression};")
        else:
            variable = "v" + part.outputs[0][1:]
            names[part.outputs[0]] = variable
            lines.append(f"        const double {variable} = {expression};")
    lines += ["    }", "}"]
    return lines


def arithmetic_lines(step, assignment):
    """The C++ lines of one arithmetic step: its loop of the element form in place (as a run of one,
    see fused_call), or a call of its block form for the operations whose block form is a kernel of
    its own (the atan's vector form) or no loop over an input."""
    if step.name in FUSABLE and step.name != "atan_signal":
        return fused_call(FusedStep([step]), assignment)
    return [step_call(step, assignment)]


# ---- held values ----
#
# A holder that held one value over the whole block says so (HeldOutput::holds), and an
# arithmetic step or fused run whose signal inputs all hold one value holds one value itself:
# its operation once, filled over the block (the same bits as the loop over equal samples).
# Steps that read a held value may skip their per-sample scan: the scopes, and the arithmetic
# itself. Each held value has a flag h_VALUE and its value v_VALUE, declared where it is made
# when a later step reads them.


def signal_inputs(step):
    return [arg for arg in step.inputs if arg.startswith("S")]


# Kernels whose output mostly holds one value over a block while the instrument plays, without
# their being holders: the smoother after the Spike target (at rest between spikes), the fixed
# filter over the envelope's held map, the note frequency of the held pitch. Their output is
# looked at after they run (observed_flag_lines), and the steps that read it take their held forms
# when it holds: most of all the atan and reciprocal chains after them. Looking costs a few
# instructions per block, splitting their readers out of the groups a loop more when it moves:
# only for kernels whose output holds often.
OBSERVED_STEPS = {"smoother_05", "onepole_27", "mtof_01"}


def observed_outputs(step):
    """The outputs of step that are looked at after it runs (see OBSERVED_STEPS)."""
    parts = (step.first, step.second) if isinstance(step, PairedStep) else \
        step.parts if isinstance(step, OnePoleLanes) else \
        (step.filter, step.smoother) if isinstance(step, FilterWithSmoother) else (step,)
    return [value for part in parts if getattr(part, "name", None) in OBSERVED_STEPS for value in part.outputs]


def may_hold(sequence, observed=False):
    """The values that may hold one value over a block: the holders' outputs and what arithmetic
    makes of them alone, and with observed, also the observed kernels' outputs and what arithmetic
    and the scalers make of those. Only the first kind gives an arithmetic step a buffer of its
    own (see owns_buffer)."""
    holding = set()
    for step in sequence:
        if step.kind in HOLDER_KINDS:
            holding.update(step.outputs)
        elif observed and observed_outputs(step):
            holding.update(observed_outputs(step))
        elif step.kind in ("arithmetic", "fused") and all(arg in holding for arg in signal_inputs(step)):
            holding.update(step.outputs)
        elif observed and step.kind == "scale" and step.inputs[0] in holding:
            holding.update(step.outputs)
    return holding


def pair_cutoffs(step):
    """The cutoff signal of each filter of a pair, or None for a fixed cutoff."""
    return [part.inputs[1] if len(part.inputs) > 1 else None for part in (step.first, step.second)]


def reads_held(step, holding):
    """Whether step has a form for held inputs, used when they hold."""
    if step.kind in ("arithmetic", "fused"):
        return all(arg in holding for arg in signal_inputs(step))
    if step.kind in ("scopetilde", "scale"):
        return step.inputs[0] in holding
    return False


def held_flags(sequence, holding):
    """The held values whose flag some step reads, and those whose value some step reads: the
    held forms' inputs (both), and a pair's cutoffs (the flag: it need not scan them)."""
    flagged = set()
    valued = set()
    for step in sequence:
        if reads_held(step, holding):
            flagged.update(signal_inputs(step))
            valued.update(signal_inputs(step))
        elif step.kind == "onepole_pair":
            flagged.update(cutoff for cutoff in pair_cutoffs(step) if cutoff in holding)
        elif step.kind == "onepole_lanes":
            flagged.update(part.inputs[1] for part in step.parts if len(part.inputs) > 1 and part.inputs[1] in holding)
        elif step.kind == "onepole" and len(step.inputs) > 1 and step.inputs[1] in holding:
            flagged.add(step.inputs[1])
        elif step.kind == "smoother" and all(time in holding for time in step.inputs[1:]):
            flagged.update(step.inputs[1:])
        elif step.kind == "onepole_smoother" and all(time in holding for time in step.smoother.inputs[1:]):
            flagged.update(step.smoother.inputs[1:])
        elif step.kind == "smoother_pair":
            for part in (step.first, step.second):
                if all(time in holding for time in part.inputs[1:]):
                    flagged.update(part.inputs[1:])
    return flagged, valued


def held_operand(arg):
    return f"v_{arg}" if arg.startswith("S") else arg


def held_output_member(step):
    return f"heldOutput_{step.outputs[0]}"


def held_lines(step, assignment, flagged, valued):
    """The C++ of an arithmetic step or fused run whose signal inputs all hold: the operation once
    held over the block when they hold (its own buffer keeps a value it held already), else the
    block form, after which the buffer's held value is forgotten."""
    owned = step.channel is None
    parts = step.steps if step.kind == "fused" else [step]
    inputs = signal_inputs(step)
    value = step.outputs[0]
    out = output_expression(step, value, assignment)
    condition = " && ".join(f"h_{arg}" for arg in inputs) if inputs else "true"
    body = []
    names = {}
    for part in parts:
        args = [names.get(arg, held_operand(arg)) for arg in part.inputs]
        if ARITHMETIC[part.name][1]:
            args.append("sampleRate")
        name = "ms_to_samples_signal" if part.name == "ms_to_samples_fill" else part.name
        expression = f"Element::{name} ({', '.join(args)})"
        if part is parts[-1]:
            target = f"v_{value}" if value in valued else "held"
            prefix = "" if value in valued else "const double "
            body.append(f"{prefix}{target} = {expression};")
            if owned:
                body.append(f"{held_output_member(step)}.hold ({out}, 0, n, {target});")
            else:
                body.append(f"BlockMath::fillSignal ({out}, n, {target});")
        else:
            variable = "v" + part.outputs[0][1:]
            names[part.outputs[0]] = variable
            body.append(f"const double {variable} = {expression};")
    lines = []
    if value in flagged:
        lines.append(f"const bool h_{value} = {condition};")
        condition = f"h_{value}"
    if value in valued:
        lines.append(f"double v_{value} = 0.0;")
    if not inputs:
        return lines + ["{"] + [f"    {line}" for line in body] + ["}"]
    lines.append(f"if ({condition})")
    lines.append("{")
    lines += [f"    {line}" for line in body]
    lines.append("}")
    lines.append("else")
    general = fused_call(step, assignment) if step.kind == "fused" else arithmetic_lines(step, assignment)
    if owned:
        general = ["{"] + [f"    {line}" for line in general] + [f"    {held_output_member(step)}.forget();", "}"]
    lines += general if general[0] == "{" else [f"    {line}" for line in general]
    return lines


def holder_flag_lines(step, assignment, valued):
    value = step.outputs[0]
    buffer = signal_expression(value, assignment)
    lines = [f"const bool h_{value} = {step.name}.output.holds ({buffer}, n);"]
    if value in valued:
        lines.append(f"const double v_{value} = {step.name}.output.heldValue;")
    return lines


# The observed kernels that tell whether they rested over the whole block (their output then
# holds one value): the flag of their output is what they return. The others' output is looked at.
RESTING_KINDS = {"onepole_pair", "smoother"}


def rested_variable(step):
    return f"rested_S{step.number}"


def observed_flag_lines(step, assignment, flagged, valued):
    """After an observed kernel: the flag and value of each output whose flag a later step reads,
    from what the kernel returns or found by looking at the samples (a NaN's and a zero's bits
    too)."""
    lines = []
    for value in observed_outputs(step):
        if value not in flagged:
            continue
        buffer = signal_expression(value, assignment)
        if step.kind == "onepole_pair":
            bit = "OnePole::restedFirst" if value in step.first.outputs else "OnePole::restedSecond"
            lines.append(f"const bool h_{value} = n > 0 && ({rested_variable(step)} & {bit}) != 0;")
        elif step.kind == "smoother":
            lines.append(f"const bool h_{value} = n > 0 && {rested_variable(step)};")
        else:
            lines.append(f"const bool h_{value} = n > 0 && BlockMath::allSameBits ({buffer}, n);")
        if value in valued:
            lines.append(f"const double v_{value} = {buffer}[0];")
    return lines


def scale_held_lines(step, assignment, flagged, valued):
    """A scaler whose input holds: the scaler's own form on one sample, held over the block in its
    own buffer (which keeps a value it held already); else the block form, after which the
    buffer's held value is forgotten."""
    arg = step.inputs[0]
    value = step.outputs[0]
    out = output_expression(step, value, assignment)
    lines = []
    if value in flagged:
        lines.append(f"const bool h_{value} = h_{arg};")
    if value in valued:
        lines.append(f"double v_{value} = 0.0;")
    target = f"v_{value}" if value in valued else "held"
    lines.append(f"if (h_{arg})")
    lines.append("{")
    if value not in valued:
        lines.append(f"    double {target} = 0.0;")
    lines.append(f"    Scalers::{step.name}.perform (&v_{arg}, &{target}, 1);")
    lines.append(f"    {held_output_member(step)}.hold ({out}, 0, n, {target});")
    lines.append("}")
    lines.append("else")
    lines.append("{")
    lines.append(f"    {step_call(step, assignment)}")
    lines.append(f"    {held_output_member(step)}.forget();")
    lines.append("}")
    return lines


def scope_held_lines(step, assignment):
    value = step.inputs[0]
    return [f"if (h_{value})",
            f"    {step.name}.performHeld (v_{value}, n, getEngine(), currentTime);",
            "else",
            f"    {step_call(step, assignment)}"]


def group_call(step, assignment):
    """The C++ lines of a group: scalars and buffers in locals, then one loop, each step's
    operation per sample in step order. Every buffer of the group is a
    different one and each sample's operations touch that sample alone, so no sample of the loop
    depends on another (ivdep: the loop vectorises without overlap checks)."""
    lines = ["{"]
    names = {}
    buffers = {}  # buffer expression -> pointer name
    for arg in step.inputs:
        if arg.startswith("S"):
            expression = signal_expression(arg, assignment)
            buffers.setdefault(expression, f"in{len(buffers)}")
            names[arg] = f"{buffers[expression]}[i]"
        else:
            local = f"k{len([a for a in names if not a.startswith('S')])}"
            lines.append(f"    const double {local} = {arg};")
            names[arg] = local
    outputs = {}
    for value in step.outputs:
        expression = signal_expression(value, assignment)
        if expression in buffers:
            raise ListError(f"S{step.number}: a group's output shares a buffer with its input")
        outputs[value] = f"out{len(outputs)}"
        buffers[expression] = outputs[value]
    if any(ARITHMETIC[part.name][1] for part in step.steps):
        lines.append("    const double rate = sampleRate;")
    for expression, pointer in buffers.items():
        constness = "double" if pointer.startswith("out") else "const double"
        lines.append(f"    {constness}* const {pointer} = {expression};")
    lines.append("    VELTRO_INDEPENDENT_SAMPLES")
    lines.append("    for (uint64_t i = 0; i < n; ++i)")
    lines.append("    {")
    for part in step.steps:
        args = [names[arg] for arg in part.inputs] + (["rate"] if ARITHMETIC[part.name][1] else [])
        variable = "v" + part.outputs[0][1:]
        names[part.outputs[0]] = variable
        lines.append(f"        const double {variable} = Element::{part.name} ({', '.join(args)});")
        if part.outputs[0] in outputs:
            lines.append(f"        {outputs[part.outputs[0]]}[i] = {variable};")
    lines += ["    }", "}"]
    return lines


def step_call(step, assignment, flagged=frozenset()):
    if step.kind == "onepole_pair":
        args = []
        for part in (step.first, step.second):
            x = signal_expression(part.inputs[0], assignment)
            cutoff = signal_expression(part.inputs[1], assignment) if len(part.inputs) > 1 else "nullptr"
            args += [part.name, x, cutoff, output_expression(part, part.outputs[0], assignment)]
        args += ["n", "sampleRate"]
        held = [f"h_{cutoff}" if cutoff in flagged else "false" for cutoff in pair_cutoffs(step)]
        if held != ["false", "false"]:
            args += held
        return f"OnePole::performPair ({', '.join(args)});"
    if step.kind == "smoother_pair":
        args = []
        held = []
        for part in (step.first, step.second):
            args += [part.name] + [signal_expression(arg, assignment) for arg in part.inputs]
            args.append(output_expression(part, part.outputs[0], assignment))
            times = part.inputs[1:]
            held.append(" && ".join(f"h_{time}" for time in dict.fromkeys(times))
                        if all(time in flagged for time in times) else "false")
        args.append("n")
        if held != ["false", "false"]:
            args += held
        return f"Smoother::performPair ({', '.join(args)});"
    if step.kind == "onepole_lanes":
        lanes = []
        for part in step.parts:
            x = signal_expression(part.inputs[0], assignment)
            cutoff = signal_expression(part.inputs[1], assignment) if len(part.inputs) > 1 else "nullptr"
            held = f"h_{part.inputs[1]}" if len(part.inputs) > 1 and part.inputs[1] in flagged else "false"
            lanes.append(f"{{ {part.name}, {x}, {cutoff}, {output_expression(part, part.outputs[0], assignment)}, "
                         f"{held} }}")
        return f"OnePole::performLanes ({{ {', '.join(lanes)} }}, n, sampleRate);"
    if step.kind == "onepole_smoother":
        args = [step.filter.name, signal_expression(step.filter.inputs[0], assignment),
                output_expression(step.filter, step.filter.outputs[0], assignment), step.smoother.name]
        args += [signal_expression(arg, assignment) for arg in step.smoother.inputs]
        args += [output_expression(step.smoother, step.smoother.outputs[0], assignment), "n", "sampleRate"]
        times = step.smoother.inputs[1:]
        if all(time in flagged for time in times):
            args.append(" && ".join(f"h_{time}" for time in dict.fromkeys(times)))
        return f"OnePole::performWithSmoother ({', '.join(args)});"
    if step.kind in ("resonator_pair", "limiter_pair", "phasor_pair"):
        args = []
        for part in (step.first, step.second):
            args += [part.name] + [signal_expression(arg, assignment) for arg in part.inputs]
            args.append(output_expression(part, part.outputs[0], assignment))
        args.append("n")
        if step.kind == "resonator_pair":
            args.append("sampleRate")
        kernel = {"resonator_pair": "Resonator", "limiter_pair": "Limiter", "phasor_pair": "Phasor"}[step.kind]
        return f"{kernel}::performPair ({', '.join(args)});"
    ins = [signal_expression(a, assignment) if a.startswith("S") else a for a in step.inputs]
    outs = [output_expression(step, v, assignment) for v in step.outputs]
    name = step.name
    kind = step.kind
    if kind == "onepole" and len(step.inputs) > 1 and step.inputs[1] in flagged:
        return f"{name}.perform ({', '.join(ins + outs + ['n', 'sampleRate', f'h_{step.inputs[1]}'])});"
    if kind == "smoother" and (all(time in flagged for time in step.inputs[1:]) or observed_outputs(step)):
        times_held = all(time in flagged for time in step.inputs[1:])
        held = " && ".join(f"h_{time}" for time in dict.fromkeys(step.inputs[1:])) if times_held else "false"
        function = "performOnTarget" if name == "smoother_05" else "perform"
        args = (ins[1:] if name == "smoother_05" else ins) + outs + ["n", held]
        return f"{name}.{function} ({', '.join(args)});"
    if kind == "arithmetic":
        args = ins + (["sampleRate"] if ARITHMETIC[name][1] else []) + outs + ["n"]
        return f"{name} ({', '.join(args)});"
    if kind == "subpatcher":
        member = SUBPATCHERS[name][0]
        if name == "Subpatcher_09":
            return f"if ({member} != nullptr) {member}->process (nullptr, 0, nullptr, 0, n);"
        return f"{member}_perform ({', '.join(ins + outs + ['n'])});"
    if kind == "smoother" and name == "smoother_05":
        ins = ins[1:]  # the target is the smoother's member
    if kind == "sineosc":
        outs = outs + ["nullptr"]  # the phase output: nothing reads it, so the kernel stores none
    if kind == "scopetilde":
        ins = ins + ["zeroInputBuffer"]
    if kind == "eventsig":
        # The holders' own inline forms, so that the sequence holds them inline.
        return f"{name}.perform ({', '.join(outs + ['n'])});"
    if kind in ("lineramp", "curveramp"):
        return f"{name}.perform ({', '.join(outs)}, n, rampClock);"
    function = name if kind in ("sigbuffer_read", "sigbuffer_write") else f"{name}_perform"
    return f"{function} ({', '.join(ins + outs + ['n'])});"


SET_UPS = {
    "phasor": "{name}.setUp (sampleRate);",
    "eventsig": "{name}.setUp();",
    "numbertilde": "{name}.setUp (sampleRate);",
    "scopetilde": "{name}.setUp (getEngine(), currentTime, sampleRate);",
    "onepole": "{name}.setUp();",
    "delaytilde": "setUpDelayLine ({name}, {name}_dspsetup());",
    "resonator": "{name}.setUp();",
    "sineosc": "{name}.setUp (sampleRate);",
    "limiter": "{name}.setUp (sampleRate);",
    "highpass": "{name}.setUp (sampleRate);",
}

HEADER = """\
// Generated by tools/steps/generate_steps.py from tools/steps/steps.txt. Do not edit: change
// the list and re-run the generator (the build's tests run it with --check).
"""


def describe(step):
    text = f"S{step.number} {step.name}"
    if step.is_process:
        text += " process"
    if step.inputs:
        text += f" ({', '.join(step.inputs)})"
    if step.outputs_spec:
        text += f" -> {step.outputs_spec}"
    return text


def generate(steps, sequence, assignment):
    entries = []
    for step in steps:
        entry = entry_point(step)
        if entry is not None:
            entries.append(entry)
    entries.sort(key=lambda e: e[0].split(" (")[0].split(" ")[-1])

    inc = [HEADER, "// clang-format off", "",
           "// ---- the signal steps ----",
           "// Runs the block's steps over n samples (n <= maxBlockSize); channel1 and channel2 receive the",
           "// two outputs (never null: the caller substitutes scratchOutputBuffer). Audio thread.",
           "void runSignalSteps (double* channel1, double* channel2, uint64_t n);",
           "// The steps themselves, compiled into runSignalSteps and into runSignalStepsAvx2 (on builds",
           "// with the AVX2 path): one choice of path per block, and every loop of the sequence inline.",
           "[[gnu::always_inline]] inline void runSignalStepsOnPath (double* channel1, double* channel2, uint64_t n);",
           "void runSignalStepsAvx2 (double* channel1, double* channel2, uint64_t n);",
           "// The per-object set-ups of the preparation, in step order; each runs when its object is not",
           "// set up yet or when `changed`.",
           "void setUpObjectsInStepOrder (bool changed);",
           "// Claims the output buffer of every envelope and event holder as its own (no other step",
           "// writes it); after the signal buffers are allocated or moved.",
           "void claimHolderOutputs();",
           "",
           "// ---- per-instance entry points of the signal objects (audio thread) ----"]
    for declaration, _ in entries:
        inc.append(declaration + ";")
    inc += ["", "// ---- the own outputs of arithmetic steps with a held form ----"]
    holding = may_hold(sequence, observed=True)
    owners = [step for step in sequence if owns_buffer(step, holding) and step.kind not in HOLDER_KINDS]
    for step in owners:
        inc.append(f"HeldOutput {held_output_member(step)};")
    inc += ["", "// clang-format on", ""]

    cpp = [HEADER, "// clang-format off", "",
           '#include "patch/VeltroPatch.h"', "",
           '#include "patch/signal/SignalArithmetic.h"',
           '#include "patch/signal/SignalArithmeticElements.h"',
           '#include "patch/signal/SignalFeedback.h"',
           '#include "patch/subpatchers/Subpatcher_09.h"',
           '#include "patch/signal/BlockMath.h"', "",
           "namespace Runtime", "{", ""]
    for declaration, body in entries:
        name_and_args = declaration[len("void "):]
        cpp += [f"void VeltroPatch::{name_and_args}", "{", f"    {body}", "}", ""]

    used = sorted({where for where in assignment.values() if not isinstance(where, str)})
    cpp += ["// Signal buffers: "
            f"{len(used)} of the {NUM_SIGNAL_BUFFERS} hold a value at some step; a buffer is reused once the",
            "// last reader of its value has run, and never for an output of that reader itself.",
            "void VeltroPatch::runSignalStepsOnPath (double* channel1, double* channel2, uint64_t n)",
            "{",
            "    double* const* const b = signalBuffers.data();",
            "    // What the envelopes with a segment pending read (nothing in the steps changes it).",
            "    const RampClock rampClock{ sampleCounter, blockSize, sampleRate, currentTime, getEngine(), this };"]
    holding = may_hold(sequence, observed=True)
    flagged, valued = held_flags(sequence, holding)
    for step in sequence:
        if isinstance(step, PairedStep):
            cpp.append(f"    // {describe(step.first)}, in one loop with")
            cpp.append(f"    // {describe(step.second)}")
        elif step.kind == "onepole_smoother":
            cpp.append(f"    // {describe(step.filter)}, in one loop with")
            cpp.append(f"    // {describe(step.smoother)}")
        elif step.kind == "onepole_lanes":
            cpp.append(f"    // {describe(step.parts[0])}, in one loop with")
            cpp += [f"    // {describe(part)}" for part in step.parts[1:]]
        elif step.kind in ("fused", "group"):
            cpp.append(f"    // {describe(step.steps[0])}, in one loop with")
            cpp += [f"    // {describe(part)}" for part in step.steps[1:]]
        else:
            cpp.append(f"    // {describe(step)}")
        if reads_held(step, holding):
            if step.kind == "scopetilde":
                lines = scope_held_lines(step, assignment)
            elif step.kind == "scale":
                lines = scale_held_lines(step, assignment, flagged, valued)
            else:
                lines = held_lines(step, assignment, flagged, valued)
        elif step.kind == "fused":
            lines = fused_call(step, assignment)
        elif step.kind == "group":
            lines = group_call(step, assignment)
        elif step.kind == "sigbuffer_read" and isinstance(assignment[step.outputs[0]], str):
            lines = ["// read in place: its readers run before the buffer is written"]
        elif step.kind == "sigbuffer_write" and isinstance(assignment[step.inputs[0]], str):
            lines = ["// written in place by the step that makes the value"]
        elif step.kind == "arithmetic":
            lines = arithmetic_lines(step, assignment)
        else:
            lines = [step_call(step, assignment, flagged)]
            if step.kind in RESTING_KINDS and any(value in flagged for value in observed_outputs(step)):
                kind = "unsigned" if step.kind == "onepole_pair" else "bool"
                lines = [f"const {kind} {rested_variable(step)} = {lines[0]}"]
        if step.kind in HOLDER_KINDS and step.outputs[0] in flagged:
            lines += holder_flag_lines(step, assignment, valued)
        lines += observed_flag_lines(step, assignment, flagged, valued)
        cpp += [f"    {line}" for line in lines]
    cpp += ["}", "",
            "#if VELTRO_BLOCK_MATH_AVX2",
            "__attribute__ ((target (\"avx2\"))) void VeltroPatch::runSignalStepsAvx2 (double* channel1, double* channel2,",
            "                                                                uint64_t n)",
            "{",
            "    runSignalStepsOnPath (channel1, channel2, n);",
            "}",
            "#endif",
            "",
            "void VeltroPatch::runSignalSteps (double* channel1, double* channel2, uint64_t n)",
            "{",
            "#if VELTRO_BLOCK_MATH_AVX2",
            "    if (BlockMath::fastestPath() == BlockMath::Path::avx2)",
            "        return runSignalStepsAvx2 (channel1, channel2, n);",
            "#endif",
            "    runSignalStepsOnPath (channel1, channel2, n);",
            "}", ""]

    cpp += ["void VeltroPatch::setUpObjectsInStepOrder (bool changed)", "{"]
    for step in steps:
        template = SET_UPS.get(step.kind)
        if template is None:
            continue
        cpp.append(f"    if (!{step.name}.setUpDone || changed)")
        cpp.append(f"        {template.format(name=step.name)}")
    cpp += ["}", "", "void VeltroPatch::claimHolderOutputs()", "{"]
    for step in steps:
        if step.kind in HOLDER_KINDS:
            cpp.append(f"    {step.name}.output.claim();")
    for step in owners:
        cpp.append(f"    {held_output_member(step)}.claim();")
    cpp += ["}", "", "} // namespace Runtime", "", "// clang-format on", ""]
    return "\n".join(inc), "\n".join(cpp)


def count_buffers(assignment):
    return len({where for where in assignment.values() if not isinstance(where, str)})


def main(argv):
    check_only = "--check" in argv[1:]
    unknown = [a for a in argv[1:] if a != "--check"]
    if unknown:
        print(f"usage: {argv[0]} [--check]", file=sys.stderr)
        return 2
    try:
        steps, sections = parse(STEPS_FILE.read_text())
        readers = check(steps, sections)
        sequence, positioned_readers = pair_one_poles(steps, readers)
        sequence, positioned_readers = pair_recursions(sequence, positioned_readers)
        sequence, positioned_readers = join_one_poles(sequence, positioned_readers)
        sequence, positioned_readers = join_filters_with_smoothers(sequence, positioned_readers)
        sequence, positioned_readers = fuse_arithmetic(sequence, positioned_readers)
        sequence, positioned_readers = group_arithmetic(sequence, positioned_readers)
        assignment = assign_buffers(sequence, positioned_readers)
    except ListError as error:
        print(f"{STEPS_FILE}: {error}", file=sys.stderr)
        return 1
    inc, cpp = generate(steps, sequence, assignment)
    outputs = [(INC_FILE, inc), (CPP_FILE, cpp)]
    if check_only:
        stale = [str(path) for path, text in outputs if not path.exists() or path.read_text() != text]
        if stale:
            print("out of date (re-run tools/steps/generate_steps.py): " + ", ".join(stale), file=sys.stderr)
            return 1
        print(f"{len(steps)} steps, {count_buffers(assignment)} signal buffers: generated files up to date")
        return 0
    for path, text in outputs:
        if not path.exists() or path.read_text() != text:
            path.write_text(text)
    print(f"{len(steps)} steps, {count_buffers(assignment)} signal buffers")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
