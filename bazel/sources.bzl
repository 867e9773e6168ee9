"""What a folder gives its library in the Bazel build."""

def _pattern(folder, recursive, extension):
    return folder + ("/**/*" if recursive else "/*") + extension

def library_sources(folder, exclude = [], recursive = True):
    """Every source of `folder` (at any depth, or its own alone when not
    `recursive`), but its unit tests and `exclude`."""
    return native.glob(
        [_pattern(folder, recursive, ".cpp")],
        exclude = [_pattern(folder, recursive, "_test.cpp")] + exclude,
    )

def library_headers(folder, exclude = [], recursive = True):
    """Every header of `folder` (at any depth, or its own alone when not
    `recursive`), but the unit tests' support and `exclude`."""
    return native.glob(
        [_pattern(folder, recursive, ".h")],
        exclude = [_pattern(folder, recursive, "test_support.h")] + exclude,
    )
