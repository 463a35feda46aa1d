#!/usr/bin/perl
# SPDX-License-Identifier: MIT
# Compiles every ```cpp block of the given Markdown pages, so that the code a
# reader copies from the README and the tutorial builds against the headers.
#
# Usage: check.pl --cxx CXX --source DIR --config DIR --library FILE --work DIR PAGE...
#
# - A block with `int main(` at the start of a line is a whole program: it is
#   compiled alone with -Wall -Wextra -Werror, linked to the library and run,
#   and must exit with 0.
# - Every other block is a fragment. The fragments of one page are compiled
#   together in one file, each in a namespace of its own, after the page's
#   context: tests/snippets/<page name>.h (README.h for README.md), which
#   declares what the page's text names without showing it (`changed`, a
#   receiver class, a function to connect). A fragment's own names hide the
#   context's.
# - A fragment is split into what goes at namespace scope and what goes into
#   a function body, piece by piece in its order. A piece starts on a line
#   outside any brace and runs to the line where its braces close and that
#   ends in `;` or `}`. A piece that starts with class, struct, enum, union,
#   template, namespace, using or typedef, or that defines a function
#   (`void print(int value) {`), is a declaration; a preprocessor line is
#   moved in front of the namespace; everything else is a statement.
# - Fragments are compiled with the same flags, less the warnings for unused
#   variables: a fragment shows a variable being declared, not its uses.
# - A page whose context has a second part, tests/snippets/<page
#   name>.locals.h, has its fragments run as well: that part defines the
#   variables the page names (`changed`, `label`) and is included in each
#   fragment's namespace, so that every fragment starts from fresh ones. The
#   fragments are linked into one program, which runs them in the page's
#   order. Such a page's functions and classes must all be defined, in its
#   fragments or its context.
# - A ```text block right after a ```cpp block (nothing but blank lines
#   between them) is what that block prints: the program's, or the run
#   fragment's, standard output must be exactly that text. So a page says
#   what a call does either with an `assert` in the code (compiled without
#   NDEBUG) or with the output it shows.
# Errors point at the lines of the Markdown page (#line).
use strict;
use warnings;
use File::Basename qw(basename dirname);
use File::Path qw(make_path);
use Getopt::Long;

my ($cxx, $source, $config, $library, $work);
GetOptions('cxx=s' => \$cxx, 'source=s' => \$source, 'config=s' => \$config,
           'library=s' => \$library, 'work=s' => \$work)
  and $cxx and $source and $config and $library and $work and @ARGV
  or die "usage: $0 --cxx CXX --source DIR --config DIR --library FILE --work DIR PAGE...\n";
make_path($work);

my @flags = ('-std=c++17', '-Wall', '-Wextra', '-Werror', "-I$source", "-I$config");
my @fragment_flags = (@flags, '-Wno-unused-variable', '-Wno-unused-but-set-variable');
my @jobs;     # [what, command, file to run after or undef]
my $blocks = 0;

# The ```cpp blocks of a page: [first line number of the code, lines,
# expected output or undef].
sub blocks_of {
  my ($path) = @_;
  open my $in, '<', $path or die "$path: $!\n";
  my (@found, $code, $output, $after);  # $after: the cpp block just closed
  while (my $line = <$in>) {
    chomp $line;
    if ($output) {
      if ($line =~ /^```\s*$/) {
        $after->[2] = join '', map { "$_\n" } @$output;
        undef $output;
        undef $after;
      } else {
        push @$output, $line;
      }
    } elsif (!$code && $line =~ /^```cpp\s*$/) {
      $code = [$. + 1, [], undef];
      undef $after;
    } elsif ($code && $line =~ /^```\s*$/) {
      push @found, $code;
      $after = $code;
      undef $code;
    } elsif ($code) {
      push @{$code->[1]}, $line;
    } elsif ($after && $line =~ /^```text\s*$/) {
      $output = [];
    } elsif ($line !~ /^\s*$/) {
      undef $after;
    }
  }
  die "$path: a ```cpp block is not closed\n" if $code;
  die "$path: a ```text block is not closed\n" if $output;
  return @found;
}

# A line without its strings, characters and comment.
sub code_of {
  my ($line) = @_;
  $line =~ s{"(?:[^"\\]|\\.)*"|'(?:[^'\\]|\\.)*'}{}g;
  $line =~ s{\s*//.*$}{};
  return $line;
}

sub is_declaration {
  my ($first) = @_;
  return 1 if $first =~ /^(?:class|struct|enum|union|template|namespace|using|typedef)\b/;
  return 0 if $first =~ /^(?:if|for|while|switch|return|do|else)\b/;
  # A function definition: a type, a name, parameters and an opening brace.
  return $first =~ /^(?:[\w:<>,]+[\s*&]+)+\w+\s*\(.*\)\s*(?:const\s*)?(?:noexcept\s*)?\{/ ? 1 : 0;
}

# Splits a fragment into its preprocessor lines, declarations and
# statements, each a list of [line number, text].
sub split_fragment {
  my ($start, $lines) = @_;
  my (@pre, @decl, @stmt, @piece, @comments);
  my $depth = 0;
  for my $i (0 .. $#$lines) {
    my ($n, $text) = ($start + $i, $lines->[$i]);
    if (!@piece) {
      next if $text =~ /^\s*$/;
      if ($text =~ /^\s*#/) { push @pre, [$n, $text]; next; }
      if ($text =~ m{^\s*//}) { push @comments, [$n, $text]; next; }
    }
    push @piece, [$n, $text];
    my $code = code_of($text);
    $depth += ($code =~ tr/{//) - ($code =~ tr/}//);
    if ($depth == 0 && $code =~ /[;}]\s*$/) {
      push @{is_declaration($piece[0][1]) ? \@decl : \@stmt}, @comments, @piece;
      @piece = @comments = ();
    }
  }
  push @stmt, @comments, @piece;
  return (\@pre, \@decl, \@stmt);
}

sub with_lines {
  my ($page, $lines) = @_;
  my $out = '';
  my $next = -1;
  for (@$lines) {
    my ($n, $text) = @$_;
    $out .= "#line $n \"$page\"\n" if $n != $next;
    $out .= "$text\n";
    $next = $n + 1;
  }
  return $out;
}

for my $page (@ARGV) {
  my $path = "$source/$page";
  my $name = basename($page, '.md');
  my $context = "$source/tests/snippets/$name.h";
  my $locals = "$source/tests/snippets/$name.locals.h";
  my $run = -e $locals;
  my $fragments = "#include <zezurir/zezurir.h>\n";
  $fragments .= "#include \"$context\"\n" if -e $context;
  my (@starts, %expected);
  for my $block (blocks_of($path)) {
    my ($start, $lines, $output) = @$block;
    ++$blocks;
    if (grep { /^int main\(/ } @$lines) {
      my $file = "$work/${name}_$start.cc";
      open my $out, '>', $file or die "$file: $!\n";
      print $out "#line $start \"$page\"\n", map { "$_\n" } @$lines;
      close $out;
      (my $program = $file) =~ s/\.cc$//;
      push @jobs, ["$page:$start (a program)",
                   [$cxx, @flags, $file, '-o', $program, $library, '-Wl,-rpath,' . dirname($library)], $program,
                   defined $output ? {$start => $output} : undef];
      next;
    }
    die "$page:$start: a fragment's output is checked only on a page that runs its fragments ($locals)\n"
      if defined $output && !$run;
    my ($pre, $decl, $stmt) = split_fragment($start, $lines);
    push @starts, $start;
    $expected{$start} = $output if defined $output;
    $fragments .= with_lines($page, $pre)
      . "namespace snippet_${start}_ {\n" . ($run ? "#include \"$locals\"\n" : '') . with_lines($page, $decl)
      . "void body_() {\n" . with_lines($page, $stmt) . "}\n}\n";
  }
  next unless @starts;
  my $file = "$work/${name}_fragments.cc";
  my $count = @starts;
  if ($run) {
    # Each fragment's output follows a line that names it.
    $fragments .= "#include <cstdio>\nint main() {\n"
      . join('', map { "  std::printf(\"\@\@snippet $_\\n\");\n  snippet_${_}_::body_();\n" } @starts)
      . "  return 0;\n}\n";
    (my $program = $file) =~ s/\.cc$//;
    push @jobs, ["$page ($count fragments, run)",
                 [$cxx, @fragment_flags, $file, '-o', $program, $library, '-Wl,-rpath,' . dirname($library)],
                 $program, \%expected];
  } else {
    push @jobs, ["$page ($count fragments)", [$cxx, @fragment_flags, '-c', $file, '-o', "$file.o"], undef, undef];
  }
  open my $out, '>', $file or die "$file: $!\n";
  print $out $fragments;
  close $out;
}

# What a program printed, by block: a program's own output is its block's; a
# program of fragments gives each fragment what follows its line.
sub outputs_of {
  my ($text, $blocks) = @_;
  return {(keys %$blocks)[0] => $text} unless $text =~ /^\@\@snippet /m;
  my %by;
  $by{$1} = $2 while $text =~ /^\@\@snippet (\d+)\n((?:(?!\@\@snippet ).*\n)*)/mg;
  return \%by;
}

# Every compilation at once; then each program runs, and what it printed is
# compared with the page.
my %running;
for my $job (@jobs) {
  my $pid = fork() // die "fork: $!\n";
  if (!$pid) {
    exec(@{$job->[1]}) or die "$job->[1][0]: $!\n";
  }
  $running{$pid} = $job;
}
my $failed = 0;
while ((my $pid = wait()) > 0) {
  my $job = delete $running{$pid};
  my ($what, $command, $program, $expected) = @$job;
  if ($?) {
    print "FAILED to compile: $what\n";
    $failed = 1;
  } elsif ($program) {
    if (system("$program >$program.out") != 0) {
      print "FAILED to run: $what (exit status $?)\n";
      $failed = 1;
      next;
    }
    my $wrong = 0;
    if ($expected && %$expected) {
      open my $in, '<', "$program.out" or die "$program.out: $!\n";
      my $got = outputs_of(do { local $/; <$in> }, $expected);
      for my $start (sort { $a <=> $b } keys %$expected) {
        my $printed = $got->{$start} // '';
        next if $printed eq $expected->{$start};
        print "FAILED: the block at line $start of $what printed\n$printed",
          "where the page shows\n$expected->{$start}";
        $wrong = 1;
      }
    }
    $failed ||= $wrong;
    print "ran: $what", ($expected && %$expected ? ', its output as the page shows it' : ''), "\n" unless $wrong;
  } else {
    print "compiled: $what\n";
  }
}
print "$blocks cpp blocks checked\n" unless $failed;
exit $failed;
