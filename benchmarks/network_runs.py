"""What nnue_speed.py and nnue_ttd.py share: their common arguments (the
networks, the program, depth, rounds, the processor) and the check of them."""
import argparse
import os
import sys

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The end of the info string of a network file the program refuses.
REFUSED = "the network in use stays"


def arguments(doc, depth, rounds):
    """The parser with the common arguments; a script adds its own."""
    parser = argparse.ArgumentParser(description=doc, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("networks", nargs="*", default=["nnue"])
    parser.add_argument("-k", "--kestrel", default=os.path.join(root, "build/release/kestrel"))
    parser.add_argument("-d", "--depth", type=int, default=depth)
    parser.add_argument("-r", "--rounds", type=int, default=rounds)
    parser.add_argument("-c", "--cpu", type=int, default=max(os.sched_getaffinity(0)),
                        help="the processor they run on (default: the highest this process may use)")
    return parser


def program(args):
    """The program's absolute path; stops on a missing program or a depth or
    rounds below 1."""
    kestrel = os.path.abspath(args.kestrel)
    if not os.path.isfile(kestrel):
        sys.exit(f"no program at {kestrel} (build its preset first)")
    if args.depth < 1 or args.rounds < 1:
        sys.exit("depth and rounds are positive numbers")
    return kestrel
