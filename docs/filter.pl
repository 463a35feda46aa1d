#!/usr/bin/perl
# SPDX-License-Identifier: MIT
# Doxygen's input filter. In the headers it shows declarations as a user
# reads them, without the implementation's names (those that end in an
# underscore) that a declaration spells out:
# - a template parameter that only picks an overload (`class =
#   std::enable_if_t<...>` or `std::enable_if_t<...> = 0`) is left out; the
#   overload's /// comment says what it takes;
# - a base class of the implementation's (`: public Signal_`) or a private
#   one (Connection's Handle) is left out; Signal declares what users call of
#   Signal_ itself;
# - a type that an implementation name computes (`typename Result_<R,
#   M>::type`), or that the core's Trait computes (`typename
#   Trait<M>::signature`), reads `unspecified`; its /// comment says what it
#   is;
# - the pages of Object and Slot show what a user calls of them, not the
#   core classes they are built on (see %user_view below);
# - everything a header documents goes into the header's group of the
#   reference (%group_of).
# In the Markdown pages:
# - a link to an example's source (examples/x.cc) goes to the example's page,
#   a link to examples/ to the list of examples, a link to another page
#   (faq.md) to that page, and a link `[`Vorn::Signal`](../zezurir/signal.h)`
#   that GitHub follows to a header goes to the class's page, and a link
#   titled "group name" to that group of the reference;
# - a line `<!-- README.md: Title -->` is replaced by the README's section
#   "## Title", its headings one level up, so that a page of the reference
#   shows a section the README keeps; what stands between `<!-- GitHub -->`
#   and `<!-- /GitHub -->` is for readers of the Markdown file only.
# Line breaks are kept in the headers, so that warnings point at the right
# lines.
use strict;
use warnings;
use File::Basename qw(basename dirname);

my $path = $ARGV[0] // '';
my $file = basename($path);
local $/;
my $text = <>;
my $args = qr/(<(?:[^<>]++|(?-1))*>)/;
my $lines = sub { "\n" x (() = $_[0] =~ /\n/g) };

if ($file =~ /\.md$/) {
  my $readme = dirname($0) . '/../README.md';
  $text =~ s{<!-- GitHub -->.*?<!-- /GitHub -->}{}gs;
  $text =~ s{^<!-- README\.md: (.+?) -->$}{section_of($readme, $1)}gme;
  $text =~ s{\]\((?:\.\./)?examples/(\w+)\.cc\)}{]($1_8cc-example.html)}g;
  $text =~ s{\]\((?:\.\./)?examples/?\)}{](examples.html)}g;
  $text =~ s{\[`(Vorn::\w+)`\]\(\.\./zezurir/\w+\.h\)}{'\ref ' . reference_of($1) . " \"$1\""}ge;
  $text =~ s{\]\((?:docs/)?(\w+)\.md\)}{](\@ref $1)}g;
  $text =~ s{\[([^\]]+)\]\([^ )]+ "group (\w+)"\)}{\\ref $2 "$1"}g;
  print $text;
  exit 0;
}

$text =~ s{,\s*(?:(?:class|typename)\s*=\s*std::enable_if_t\s*$args|std::enable_if_t\s*$args\s*=\s*0)}
          {$lines->($&)}ge;
$text =~ s~\s*:\s*(?:public\s+\w+_|private\s+[\w:]+\s*$args?)\s*\{~$lines->($&) . " {"~ge;
$text =~ s{typename\s+\w+_\s*${args}::type\b}{"unspecified" . $lines->($&)}ge;
$text =~ s{typename\s+Trait\s*${args}::signature\b}{"unspecified" . $lines->($&)}ge;

# What a user calls of Object and Slot. Object's base classes are the core's
# counted and scoped objects, and a Slot is a handle on a core record: their
# pages would list every member of those. Each page instead shows the one
# base member a user calls, declared here for the reference only, and
# leaves out the members that take or give the core's record.
my %user_view = (
  'object.h' => [
    [qr/class VORN_API Object : public virtual ObjectScoped \{/, 'class VORN_API Object {'],
    [qr/  ~Object\(\) override;/,
     '  ~Object() override; '
       . '/** Ends every slot tracked by this receiver at once, on every signal, when level is true; the '
       . 'receiver lives on and can be connected again. A receiver whose members may emit as they are '
       . 'destroyed calls `invalid(true)` first in its destructor. With level false it does nothing to a '
       . 'receiver. A class with a member of its own named invalid hides this one: it calls '
       . '`Vorn::Object::invalid(true)`. */ void invalid(bool level);'],
  ],
  'prepared.h' => [
    [qr/class Slot<R\(A\.\.\.\)> : public Handle<SlotData, Scopes::Extend> \{/, 'class Slot<R(A...)> {'],
    [qr{\n(?:\s*///[^\n]*\n)+\s*Slot\(SlotData\* s\)[^\n]*}, ''],
    # Slot's converting constructor, defined after slot(): the reference
    # would list the definition as a function of its own.
    [qr{^template <class R, class\.\.\. A>\ntemplate <class F, class>\nSlot<R\(A\.\.\.\)>::Slot\(F&& target\)[^\n]*}m, ''],
    [qr{(?:\s*///[^\n]*\n)+\s*SlotData\* data\(\) const[^\n]*},
     '  /** True while the handle holds a slot that has not ended, connected to a signal or not. */ '
       . 'bool connected() const; '
       . '/** Ends the slot and every connection made from it; the slot empties, and so does every copy '
       . 'of it. Does nothing to an empty slot. */ void disconnect();'],
  ],
);
for my $change (@{$user_view{$file} // []}) {
  my ($from, $to) = @$change;
  $text =~ s{$from}{$to . $lines->($&)}e
    or die "filter.pl: $file no longer has what the reference leaves out (update %user_view)\n";
}

# Each header's group. object.h and slot.h hold classes of two groups, and
# fwd.h declares classes of every group: each of their documented classes
# says \ingroup itself.
my %group_of = (
  'signal.h' => 'signals', 'prepared.h' => 'signals', 'queue.h' => 'signals',
  'scoped.h' => 'connections', 'blocker.h' => 'connections',
  'owner.h' => 'receivers',
  'marshal.h' => 'results',
  'bind.h' => 'adaptors',
  map { ($_ => 'core') } qw(scope.h handle.h basic_signal.h type.h adaptor.h),
);
if (my $group = $group_of{$file}) {
  $text =~ s!^namespace Vorn \{\n!namespace Vorn {\n/** \\addtogroup $group */ /** \@{ */ !mg;
  $text =~ s!^\} // namespace Vorn$!/** \@} */ } // namespace Vorn!mg;
}
print $text;

# The page of a class named in a Markdown link: the templates' pages are
# named by their partial specialisations.
sub reference_of {
  my ($name) = @_;
  my %specialised = ('Vorn::Signal' => 'Vorn::Signal< R(A...), M >', 'Vorn::Slot' => 'Vorn::Slot< R(A...)>',
                     'Vorn::Trait' => 'Vorn::Trait< R(A...)>');
  return $specialised{$name} // $name;
}

# The README's section "## title", without its heading, its own headings
# one level up.
sub section_of {
  my ($readme, $title) = @_;
  open my $in, '<', $readme or die "filter.pl: $readme: $!\n";
  my $all = <$in>;
  $all =~ /^## \Q$title\E\n(.*?)(?=^## |\z)/ms or die "filter.pl: README.md has no section \"## $title\"\n";
  my $section = $1;
  my $fence = 0;
  my @out;
  for my $line (split /\n/, $section, -1) {
    $fence = !$fence if $line =~ /^```/;
    $line =~ s/^#(#+ )/$1/ unless $fence;
    push @out, $line;
  }
  return join "\n", @out;
}
