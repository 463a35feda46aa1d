#!/usr/bin/perl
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

# The ```cpp blocks of a page: [first line number of the code, lines].
sub blocks_of {
  my ($path) = @_;
  open my $in, '<', $path or die "$path: $!\n";
  my (@found, $code);
  while (my $line = <$in>) {
    chomp $line;
    if (!$code && $line =~ /^```cpp\s*$/) {
      $code = [$. + 1, []];
    } elsif ($code && $line =~ /^```\s*$/) {
      push @found, $code;
      undef $code;
    } elsif ($code) {
      push @{$code->[1]}, $line;
    }
  }
  die "$path: a ```cpp block is not closed\n" if $code;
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
  my $fragments = "#include <zezurir/zezurir.h>\n";
  $fragments .= "#include \"$context\"\n" if -e $context;
  my $count = 0;
  for my $block (blocks_of($path)) {
    my ($start, $lines) = @$block;
    ++$blocks;
    if (grep { /^int main\(/ } @$lines) {
      my $file = "$work/${name}_$start.cc";
      open my $out, '>', $file or die "$file: $!\n";
      print $out "#line $start \"$page\"\n", map { "$_\n" } @$lines;
      close $out;
      (my $program = $file) =~ s/\.cc$//;
      push @jobs, ["$page:$start (a program)",
                   [$cxx, @flags, $file, '-o', $program, $library, '-Wl,-rpath,' . dirname($library)], $program];
      next;
    }
    my ($pre, $decl, $stmt) = split_fragment($start, $lines);
    ++$count;
    $fragments .= with_lines($page, $pre)
      . "namespace snippet_${start}_ {\n" . with_lines($page, $decl)
      . "void body_() {\n" . with_lines($page, $stmt) . "}\n}\n";
  }
  next unless $count;
  my $file = "$work/${name}_fragments.cc";
  open my $out, '>', $file or die "$file: $!\n";
  print $out $fragments;
  close $out;
  push @jobs, ["$page ($count fragments)", [$cxx, @fragment_flags, '-c', $file, '-o', "$file.o"], undef];
}

# Every compilation at once; then each program runs.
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
  if ($?) {
    print "FAILED to compile: $job->[0]\n";
    $failed = 1;
  } elsif ($job->[2]) {
    if (system("$job->[2] >$job->[2].out") != 0) {
      print "FAILED to run: $job->[0] (exit status $?)\n";
      $failed = 1;
    } else {
      print "ran: $job->[0]\n";
    }
  } else {
    print "compiled: $job->[0]\n";
  }
}
print "$blocks cpp blocks checked\n" unless $failed;
exit $failed;
