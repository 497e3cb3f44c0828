// Static help pages.

import type { ReactNode } from 'react';
import type { ScreenProps } from '../shell/routing';
import { discountedPreset, iterationsFor, QUALITY_OPTIONS } from '../settings/solveQuality';

function Section({ id, title, children }: { id: string; title: string; children: ReactNode }) {
  return (
    <section className="guide-section" id={`guide-${id}`}>
      <h2>{title}</h2>
      {children}
    </section>
  );
}

export function GuideScreen({ navigate }: ScreenProps) {
  return (
    <div className="page guide" data-testid="guide">
      <div className="page-head">
        <div>
          <h1>Guide</h1>
          <p className="muted">How Tevlo Solver works and how to use it</p>
        </div>
        <div className="button-row">
          <button type="button" className="primary" data-testid="guide-go-workspace" onClick={() => navigate('workspace')}>
            Go to Workspace
          </button>
          <button type="button" data-testid="guide-go-settings" onClick={() => navigate('settings')}>
            Configure Settings
          </button>
        </div>
      </div>

      <Section id="start" title="Getting started">
        <p>
          Tevlo Solver computes game-theory-optimal strategies for heads-up no-limit hold'em after the flop. You
          describe a spot — the board, the pot, the effective stack, both players' ranges and the bet sizes allowed
          on each street — and the solver works out how both players should play every hand in their range at every
          decision, with the expected value of each action.
        </p>
      </Section>

      <Section id="concepts" title="Core concepts">
        <h3>Equilibrium</h3>
        <p>
          A pair of strategies where neither player can gain by changing his own play alone. The solver approaches it
          step by step; the strategies it shows are its averages over all iterations.
        </p>
        <h3>Range versus range</h3>
        <p>
          Players hold ranges, not single hands. Every hand class on the 13 × 13 grid carries a weight, and each
          weighted combo is played against the whole opposing range.
        </p>
        <h3>Equity and EV</h3>
        <p>
          Equity is the share of the pot a hand wins if all cards are dealt with no more betting. EV (expected value)
          is what a hand wins on average, in big blinds, when both players follow the solved strategies — betting
          included.
        </p>
        <h3>Exploitability</h3>
        <p data-testid="guide-exploitability">
          What perfect opponents would win against the result: each player's best answer to the other's solved
          strategy gains something over the result, and the figure is the sum of the two gains, the hero's best
          answer to the villain's strategy plus the villain's best answer to the hero's. It is given as a share of the
          starting pot: at 0.3% of the pot the two best answers together win 0.3% of the pot more than the result,
          and an exact equilibrium gives them nothing. It falls towards zero as the solve goes on. The discounted
          method shows it while it runs and with its result.
        </p>
      </Section>

      <Section id="engine" title="The CFR engine">
        <p>
          By default the solver uses CFR+ (counterfactual regret minimisation with non-negative regrets). Each iteration walks the
          whole betting tree, updates every combo's regret for every action and adds to the average strategy.
        </p>
        <ul>
          <li>River spots are solved on one street.</li>
          <li>
            Turn spots are solved over the turn and the river, with a river street for every river card; each
            iteration visits a block of at most eight river cards and rotates through all of them.
          </li>
          <li>
            Flop spots are solved over all three streets. A warm start on suit-isomorphic buckets comes first, then
            CFR+ iterations with the same block sampling of turn and river cards. Large flop solves can hand their
            showdown computations to a discrete GPU (Vulkan) when one is present.
          </li>
          <li>
            Flop and turn solves check their exploitability from time to time and may stop early once the solution
            is good enough.
          </li>
        </ul>
      </Section>

      <Section id="methods" title="Solve methods and presets">
        <p data-testid="guide-methods">
          <strong>CFR+</strong> is the default: the iteration this solver has always used, whose results stay the same
          from release to release. Choose it to compare a spot with results solved before, or when a result must be
          reproduced exactly. <strong>Discounted (faster)</strong> reaches a target exploitability sooner and stops
          there; choose it to study a flop or turn spot quickly. Each of its iterations takes longer than a CFR+ one,
          but it needs over a hundred times fewer, so it saves time: measured on 4 cores, a wide turn spot reached 0.3%
          of the pot in 1.4 s against 106 s with CFR+, a flop 3-bet pot in 57 s against 650 s, and a medium flop
          reached 0.5% in 83 s where CFR+ was still at 0.64% after 770 s. River spots are always solved with CFR+.
        </p>
        <p data-testid="guide-presets">
          The presets trade time for accuracy: Quick gives a rough picture, Pro the closest result. With CFR+ they set
          the number of iterations (below); with the discounted method they set the exploitability it stops at, with a
          cap on its iterations:{' '}
          {QUALITY_OPTIONS.map((q, i) => (
            <span key={q.id}>
              {i > 0 && ', '}
              {q.label} {discountedPreset(q.id).target}%
            </span>
          ))}{' '}
          of the pot. Beside SOLVE the workspace shows the method and preset the next solve uses; a click there opens the
          Settings.
        </p>
      </Section>

      <Section id="equity" title="Equity and the solve">
        <p>
          The Equity Analysis panel is independent of solving. Whenever the spot changes (board, ranges, hole cards
          or excluded combos) and no solve is running, the back end computes the hero range's equity against all
          villain ranges together, each villain's equity, and — once you choose hole cards — your hand's equity.
          These are all-in equities: they ignore betting, while the solve's EVs include it.
        </p>
      </Section>

      <Section id="ev" title="EV calculation">
        <p>
          Every strategy row carries each action's EV. After a flop or turn solve the program keeps the solved
          tables, so when you walk to a node on a later street the page asks for node-local EVs: the expected value of
          each hand class at that very node, computed from the retained solution without solving again.
        </p>
      </Section>

      <Section id="how" title="How to use">
        <ol>
          <li>
            <strong>Configure:</strong> under Settings choose the bet sizes of each street, a solve method and a solve quality.
          </li>
          <li>
            <strong>Build the spot:</strong> in the Workspace pick the board (three, four or five cards), set the
            starting pot and the stacks.
          </li>
          <li>
            <strong>Assign ranges:</strong> click classes on the large grid (switch it between Hero and Villain),
            right-click for weights, or pick a chart with RNG; choose villains by clicking their seats.
          </li>
          <li>
            <strong>Solve:</strong> press SOLVE and watch the progress ("Building the tree…" until the first
            iteration); Stop Solve ends any solve early, and its partial result is shown as "Stopped at iteration N
            of M" (with the discounted method "Stopped at iteration N", and the exploitability it reached).
          </li>
          <li>
            <strong>Review and save:</strong> walk the strategy tree, compare strategy, EV and equity views, and save
            the situation to load it again later.
          </li>
        </ol>
      </Section>

      <Section id="behaviour" title="Solver behaviour">
        <ul>
          <li>
            <strong>Street detection:</strong> the number of board cards chooses the solver — three cards start a
            flop solve, four a turn solve, five a river solve.
          </li>
          <li>
            <strong>Foreground and background:</strong> a river solve answers when it ends, while flop and turn
            solves run in the background; every solve shows its progress and can be stopped with Stop Solve, which
            keeps the state it reached.
          </li>
          <li>
            <strong>Sleep prevention:</strong> while a flop solve runs, the program asks the desktop session not to
            let the computer sleep; the request ends with the solve.
          </li>
          <li>
            <strong>One shared engine:</strong> flop and turn solves run on the same multi-street CFR engine, spread
            over all processor cores but one.
          </li>
          <li>
            <strong>Iterations:</strong>{' '}
            {QUALITY_OPTIONS.map((q, i) => (
              <span key={q.id}>
                {i > 0 && '; '}
                {q.label}: {iterationsFor(q.id, 'flop')} flop / {iterationsFor(q.id, 'turn')} turn /{' '}
                {iterationsFor(q.id, 'river')} river
              </span>
            ))}
            .
          </li>
          <li>
            <strong>Solve method:</strong> CFR+ (the initial choice) runs the iterations above. Discounted (faster)
            applies to flop and turn solves and stops once the solver's exploitability check reaches the preset's
            target, or at its iteration cap:{' '}
            {QUALITY_OPTIONS.map((q, i) => (
              <span key={q.id}>
                {i > 0 && '; '}
                {q.label}: {discountedPreset(q.id).target}% of the pot, at most {discountedPreset(q.id).cap} iterations
              </span>
            ))}
            . While it runs, the progress shows the iteration it is at and the last exploitability measured, with
            the iteration it was measured at, against the target; river solves always use CFR+.
          </li>
          <li>
            <strong>Files:</strong> saved situations are kept as JSON files in the folder "saved_situations" beside
            the program's executable. Situations in the older folder ~/.local/share/TevloSolver/saved_situations are
            still listed and loaded. With the environment variable TEVLO_DEBUG set (to anything but empty or 0), diagnostic reports are written to
            ~/.local/share/TevloSolver/debug_reports.
          </li>
        </ul>
      </Section>

      <Section id="specs" title="Suggested system specifications">
        <ul>
          <li>A 64-bit x86 processor with AVX2; eight or more cores make flop solves much faster.</li>
          <li>16 GB of memory for river and turn spots; 32 GB or more for wide flop spots.</li>
          <li>Optional: a discrete GPU with a Vulkan driver for large flop solves.</li>
          <li>Linux with a graphical desktop for the window; without a display the program serves the page locally.</li>
        </ul>
      </Section>

      <Section id="about" title="About">
        <p>Tevlo Solver 1.0.0 — a heads-up no-limit hold'em postflop solver.</p>
      </Section>
    </div>
  );
}
