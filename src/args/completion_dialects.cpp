#include "args/completion_dialects.h"

namespace corvane::args {

namespace {

constexpr std::string_view bash_script = R"script(# bash completion for @NAME@

_@NAME@_add_rows() {
  case $1 in
@TABLE@
    *) return 1 ;;
  esac
}

_@NAME@() {
  local current=${COMP_WORDS[COMP_CWORD]} level=@NAME@ pending= prefix= word scope key
  local -a scopes=("$level/inherited") before=("${COMP_WORDS[@]:1:COMP_CWORD-1}") keys rows
  COMPREPLY=()
  # bash normally makes three words of --name=value, but COMP_WORDBREAKS can prevent that.
  if [[ $current == --*=* ]]; then
    before+=("${current%%=*}") prefix=${current%%=*}= current=${current#*=}
  fi
  [[ $current == = ]] && current=

  for word in "${before[@]}"; do
    if [[ $pending ]]; then
      [[ $word == = ]] || pending=
    elif [[ $word == -- ]]; then
      compopt -o default 2>/dev/null
      return 0
    elif _@NAME@_add_rows "$level $word/words"; then
      level+=" $word" scopes+=("$level/inherited")
    else
      for scope in "${scopes[@]}" "$level/options"; do
        _@NAME@_add_rows "$scope $word" && pending="$scope $word"
      done
    fi
  done

  keys=("${pending:-$level/words}")
  [[ ! $pending && $current == -* ]] && keys=("${scopes[@]}" "$level/options")
  rows=()
  for key in "${keys[@]}"; do _@NAME@_add_rows "$key"; done
  for word in "${rows[@]}"; do
    [[ $word == "$current"* ]] && COMPREPLY+=("$prefix$word")
  done
  if _@NAME@_add_rows "${keys[0]}/files"; then
    compopt -o filenames 2>/dev/null
    mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -f -P "$prefix" -- "$current")
  fi
  return 0
}

complete -F _@NAME@ @NAME@)script";

constexpr std::string_view zsh_script = R"script(#compdef @NAME@

_@NAME@_add_rows() {
  case $1 in
@TABLE@
    *) return 1 ;;
  esac
}

_@NAME@() {
  local level=@NAME@ pending= word scope key result=1
  local -a scopes=("$level/inherited") before=("${(@)words[2,CURRENT-1]}") keys rows
  if [[ $PREFIX == --*=* ]]; then
    before+=("${PREFIX%%=*}")
    compset -P 1 '*='
  fi

  for word in "${before[@]}"; do
    if [[ -n $pending ]]; then
      pending=
    elif [[ $word == -- ]]; then
      _files
      return
    elif _@NAME@_add_rows "$level $word/words"; then
      level+=" $word"
      scopes+=("$level/inherited")
    else
      for scope in "${scopes[@]}" "$level/options"; do
        _@NAME@_add_rows "$scope $word" && pending="$scope $word"
      done
    fi
  done

  keys=("${pending:-$level/words}")
  [[ -z $pending && $PREFIX == -* ]] && keys=("${scopes[@]}" "$level/options")
  rows=()
  for key in "${keys[@]}"; do _@NAME@_add_rows "$key"; done
  _describe -t values @NAME@ rows && result=0
  _@NAME@_add_rows "${keys[1]}/files" && _files && result=0
  return result
}

if [[ $funcstack[1] == _@NAME@ && $zsh_eval_context[-1] != file ]]; then
  _@NAME@ "$@"
else
  compdef _@NAME@ @NAME@
fi)script";

constexpr std::string_view fish_script = R"script(# fish completion for @NAME@

function __@NAME@_rows
    switch $argv[1]
@TABLE@
        case '*'
            return 1
    end
    return 0
end

function __@NAME@_complete
    set -l current (commandline -ct)
    set -l before (commandline -opc)[2..]
    set -l level @NAME@
    set -l scopes $level/inherited
    set -l pending
    set -l prefix ''
    if string match -qr -- '^--.*=' "$current"
        set -l parts (string split -m1 -- = $current)
        set -a before $parts[1]
        set prefix $parts[1]=
        set current $parts[2]
    end

    for word in $before
        if set -q pending[1]
            set pending
        else if test "$word" = --
            __fish_complete_path "$current"
            return
        else if __@NAME@_rows "$level $word/words" >/dev/null
            set level "$level $word"
            set -a scopes $level/inherited
        else
            for scope in $scopes $level/options
                __@NAME@_rows "$scope $word" >/dev/null; and set pending "$scope $word"
            end
        end
    end

    set -l keys $level/words
    if set -q pending[1]
        set keys $pending
    else if string match -q -- '-*' "$current"
        set keys $scopes $level/options
    end
    set -l rows (for key in $keys; __@NAME@_rows $key; end)
    __@NAME@_rows $keys[1]/files; and set -a rows (__fish_complete_path "$current")
    string join \n -- $prefix$rows
end

complete -c @NAME@ -f -a '(__@NAME@_complete)')script";

constexpr std::string_view powershell_script = R"script(# PowerShell completion for @NAME@

Register-ArgumentCompleter -Native -CommandName '@NAME@' -ScriptBlock {
    param($wordToComplete, $commandAst, $cursorPosition)

    $table = @{
@TABLE@
    }

    $before = @($commandAst.CommandElements | Select-Object -Skip 1 |
        Where-Object { $_.Extent.EndOffset -lt $cursorPosition } | ForEach-Object { $_.Extent.Text })
    $current = "$wordToComplete"
    $level = '@NAME@'
    $scopes = @("$level/inherited")
    $pending = ''
    $prefix = ''
    if ($current -match '^(--[^=]*)=(.*)$') {
        $before += $Matches[1]
        $prefix = $Matches[1] + '='
        $current = $Matches[2]
    }

    foreach ($word in $before) {
        if ($pending) {
            $pending = ''
        } elseif ($word -eq '--') {
            return
        } elseif ($table.ContainsKey("$level $word/words")) {
            $level = "$level $word"
            $scopes += "$level/inherited"
        } else {
            foreach ($scope in ($scopes + "$level/options")) {
                if ($table.ContainsKey("$scope $word")) { $pending = "$scope $word" }
            }
        }
    }

    $keys = @("$level/words")
    if ($pending) {
        $keys = @($pending)
    } elseif ($current.StartsWith('-')) {
        $keys = $scopes + "$level/options"
    }
    # PowerShell offers file names by itself when there is no result.
    foreach ($key in $keys) {
        foreach ($row in $table[$key]) {
            $parts = $row -split "`t", 2
            if ($parts[0].StartsWith($current)) {
                [System.Management.Automation.CompletionResult]::new(
                    $prefix + $parts[0], $parts[0], 'ParameterValue', $parts[-1])
            }
        }
    }
})script";

constexpr std::string_view elvish_script = R"script(# elvish completion for @NAME@

use str

set edit:completion:arg-completer[@NAME@] = {|@words|
    var table = [
@TABLE@
    ]

    var current = $words[-1]
    var before = $words[1..-1]
    var level = @NAME@
    var scopes = [$level/inherited]
    var pending = ''
    var prefix = ''
    if (and (str:has-prefix $current --) (str:contains $current '=')) {
        var name = $current[..(str:index $current '=')]
        set before prefix = [$@before $name] $name'='
    }

    for word $before {
        if (not-eq $pending '') {
            set pending = ''
        } elif (eq $word --) {
            edit:complete-filename $current
            set table = [&]
            break
        } elif (has-key $table $level' '$word/words) {
            set level = $level' '$word
            set scopes = [$@scopes $level/inherited]
        } else {
            for scope [$@scopes $level/options] {
                if (has-key $table $scope' '$word) { set pending = $scope' '$word }
            }
        }
    }

    var keys = [$level/words]
    if (not-eq $pending '') {
        set keys = [$pending]
    } elif (str:has-prefix $current -) {
        set keys = [$@scopes $level/options]
    }
    for key $keys {
        if (has-key $table $key) {
            for row $table[$key] {
                var candidate @description = (str:split "\t" $row)
                edit:complex-candidate $prefix$candidate &display=(str:join '  ' [$candidate $@description])
            }
        }
    }
    if (has-key $table $keys[0]/files) { edit:complete-filename $current }
})script";

} // namespace

Dialect dialect_of(Shell shell) {
  constexpr std::string_view case_entry = "    {}) rows+=({}) ;;";
  switch (shell) {
  case Shell::zsh: return {zsh_script, case_entry, " ", ":", "\\", R"('\'')"};
  case Shell::fish:
    return {fish_script, "        case {}\n            string join \\n -- {}", " ", "\t", R"(\\)",
            R"(\')"};
  case Shell::powershell: return {powershell_script, "        {} = @({})", ", ", "\t", "\\", "''"};
  case Shell::elvish: return {elvish_script, "        &{}=[{}]", " ", "\t", "\\", "''"};
  case Shell::bash: break;
  }
  return {bash_script, case_entry, " ", "", "\\", R"('\'')"};
}

} // namespace corvane::args
