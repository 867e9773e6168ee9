# Fish completion for @PROGRAM@, generated from its command declarations.

# Sets the caller's subs, shown, opts and pos to the data of command $argv[1].
function __@FN@_spec --no-scope-shadowing
    switch $argv[1]
        # @SPECS@: the case of each command, numbered as in the tree
    end
end

function __@FN@_complete
    set -l args (commandline -opc)
    set -e args[1]
    set -l cur (commandline -ct)
    set -l subs
    set -l shown
    set -l opts
    set -l pos
    set -l seen
    set -l ended 0
    set -l list 0
    set -l help 0
    set -l pending 0
    set -l npos 1
    __@FN@_spec 0
    for w in $args
        if test $pending -ne 0
            set pending 0
            continue
        end
        test $list -eq 1; and continue
        if test $help -eq 1
            for k in (seq 1 2 (count $subs))
                if test "x$subs[$k]" = "x$w"
                    __@FN@_spec $subs[(math $k + 1)]
                    break
                end
            end
            continue
        end
        if test $ended -eq 0; and test "x$w" = x--
            set ended 1
            continue
        end
        if test $ended -eq 0; and string match -q -- '-?*' "$w"
            if string match -q -- '--*' "$w"
                set -l name (string replace -r -- '^--([^=]*).*$' '$1' "$w")
                for k in (seq 1 4 (count $opts))
                    set -l long (math $k + 2)
                    if test "x$opts[$long]" = "x$name"
                        set -a seen $k
                        if test $opts[$k] != f; and not string match -q -- '*=*' "$w"
                            set pending $k
                        end
                        break
                    end
                end
            else
                set -l chars (string split '' -- (string sub -s 2 -- "$w"))
                for j in (seq (count $chars))
                    set -l found 0
                    for k in (seq 1 4 (count $opts))
                        set -l short (math $k + 1)
                        if test "x$opts[$short]" = "x$chars[$j]"
                            set found $k
                            break
                        end
                    end
                    test $found -eq 0; and break
                    set -a seen $found
                    if test $opts[$found] != f
                        test $j -eq (count $chars); and set pending $found
                        break
                    end
                end
            end
            continue
        end
        if test $ended -eq 0; and test (count $subs) -gt 0
            set -l target
            for k in (seq 1 2 (count $subs))
                if test "x$subs[$k]" = "x$w"
                    set target $subs[(math $k + 1)]
                    break
                end
            end
            if test -n "$target"
                __@FN@_spec $target
                set seen
                set npos 1
                continue
            end
            if test "x$w" = xhelp
                set help 1
                continue
            end
        end
        if test $npos -le (count $pos)
            if string match -q -- '*+' $pos[$npos]
                set list 1
            else
                set npos (math $npos + 1)
            end
        end
    end

    set -l kind
    set -l value "$cur"
    set -l prefix ''
    if test $pending -ne 0
        set kind $opts[$pending]
    else if test $help -eq 1
        for k in (seq 1 2 (count $shown))
            set -l about (math $k + 1)
            test "x$shown[$k]" = xhelp; or printf '%s\t%s\n' $shown[$k] "$shown[$about]"
        end
    else if test $list -eq 1
        set kind (string sub -l 1 -- $pos[$npos])
    else if test $ended -eq 0; and string match -q -- '--*=*' "$cur"
        set -l name (string replace -r -- '^--([^=]*)=.*$' '$1' "$cur")
        for k in (seq 1 4 (count $opts))
            set -l long (math $k + 2)
            test "x$opts[$long]" = "x$name"; and set kind $opts[$k]
        end
        set prefix (string replace -r -- '=.*$' '=' "$cur")
        set value (string replace -r -- '^[^=]*=' '' "$cur")
    else if test $ended -eq 0; and string match -q -- '-*' "$cur"
        for k in (seq 1 4 (count $opts))
            contains -- $k $seen; and continue
            set -l short (math $k + 1)
            set -l long (math $k + 2)
            set -l about (math $k + 3)
            test -n "$opts[$short]"; and printf '%s\t%s\n' "-$opts[$short]" "$opts[$about]"
            test -n "$opts[$long]"; and printf '%s\t%s\n' "--$opts[$long]" "$opts[$about]"
        end
    else if test $ended -eq 0; and test (count $subs) -gt 0
        printf '%s\t%s\n' $shown
    else if test $npos -le (count $pos)
        set kind (string sub -l 1 -- $pos[$npos])
    end
    if test "x$kind" = xp
        for path in (__fish_complete_path "$value")
            printf '%s\n' "$prefix$path"
        end
    end
end

complete -c @PROGRAM@ -f -a '(__@FN@_complete)'
