"""A test executable of cases in the Bazel build, run as CI should run it.

    load("//bazel:quorl_test.bzl", "quorl_cc_test")

    quorl_cc_test(
        name = "codec_cases",
        srcs = ["codec_cases.cpp"],  # cases declared with QUORL_TEST
        deps = ["//:quorl_test_main"],
    )
"""

# Bazel's timeouts in seconds, and the timeout a size has unless it is given.
_TIMEOUT_SECONDS = {
    "short": 60,
    "moderate": 300,
    "long": 900,
    "eternal": 3600,
}

_SIZE_TIMEOUT = {
    "small": "short",
    "medium": "moderate",
    "large": "long",
    "enormous": "eternal",
}

def case_time_limit(size = "small", timeout = None):
    """Whole seconds a case may run, ten below a short test's timeout, a
    minute below the others': a case still running then fails with its own
    report before Bazel kills the shard, which leaves none."""
    if size not in _SIZE_TIMEOUT:
        fail("size should be one of %s, not %r" % (sorted(_SIZE_TIMEOUT.keys()), size))
    timeout = timeout or _SIZE_TIMEOUT[size]
    if timeout not in _TIMEOUT_SECONDS:
        fail("timeout should be one of %s, not %r" % (sorted(_TIMEOUT_SECONDS.keys()), timeout))
    seconds = _TIMEOUT_SECONDS[timeout]
    return seconds - (10 if seconds <= 60 else 60)

def quorl_cc_test(
        name,
        srcs,
        deps = [],
        size = "small",
        timeout = None,
        shard_count = 4,
        env = {},
        **kwargs):
    """A cc_test of cases run in `shard_count` shards, each case in a process
    of its own (QUORL_TEST_ISOLATE), so that one that crashes fails alone,
    with a time limit below the test's timeout (QUORL_TEST_CASE_TIMEOUT,
    case_time_limit). What `env` sets wins over both. The limit follows the
    target's size and timeout: `bazel test --test_timeout` does not move it.

    The executable's main is the caller's: `//:quorl_test_main` runs the
    cases declared with QUORL_TEST."""
    case_env = {
        "QUORL_TEST_ISOLATE": "1",
        "QUORL_TEST_CASE_TIMEOUT": str(case_time_limit(size, timeout)),
    }
    case_env.update(env)
    native.cc_test(
        name = name,
        srcs = srcs,
        deps = deps,
        size = size,
        timeout = timeout,
        shard_count = shard_count,
        env = case_env,
        **kwargs
    )
