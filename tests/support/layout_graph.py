"""What the layout checks of the program, the library and the simulator
share: comments taken out of C++ text before its includes are read, and the
first cycle of an include graph between folders."""
import re


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", " ", text)


def find_cycle(graph):
    """A list of nodes that closes a circle (first node repeated at the end),
    or None; `graph` maps a node to the nodes it includes."""
    state = {}
    stack = []

    def visit(node):
        state[node] = 1
        stack.append(node)
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == 1:
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        stack.pop()
        state[node] = 2
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def report(faults, graph, what, passed):
    """Adds the graph's first cycle to `faults` as "<what> include each
    other", prints every fault, or `passed` when there is none, and gives
    the check's exit code."""
    cycle = find_cycle(graph)
    if cycle:
        faults.append(f"{what} include each other: " + " -> ".join(cycle))
    for fault in faults:
        print(fault)
    if not faults:
        print(passed)
    return 1 if faults else 0
