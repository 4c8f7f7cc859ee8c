// An assistant answer on the page: every piece of text is a text node; only
// typeset formulas are built by the math renderer (with untrusted commands
// off), as document nodes, never from markup in the answer itself.

import { useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode, type RefObject } from 'react';
import { loadMathRenderer, mathFallbackText, mathRendererLoaded, readAnswer, typesetInto, type Block, type Inline } from '../../aiChat/answerText';

function Formula({ tex, display, ready }: { tex: string; display: boolean; ready: boolean }) {
  const target = useRef<HTMLElement>(null);
  const [typeset, setTypeset] = useState(false);
  useLayoutEffect(() => {
    const element = target.current;
    setTypeset(ready && element !== null && typesetInto(element, tex, display));
  }, [tex, display, ready]);
  const className = `${display ? 'ai-answer-formula' : 'ai-answer-math'}${typeset ? '' : ' is-fallback'}`;
  return (
    <>
      {display ? (
        <div className={className} ref={target as RefObject<HTMLDivElement>} hidden={!typeset} />
      ) : (
        <span className={className} ref={target as RefObject<HTMLSpanElement>} hidden={!typeset} />
      )}
      {typeset ? null : display ? <div className={className}>{mathFallbackText(tex)}</div> : <span className={className}>{mathFallbackText(tex)}</span>}
    </>
  );
}

function Pieces({ pieces, ready }: { pieces: Inline[]; ready: boolean }) {
  return (
    <>
      {pieces.map((piece, index) => {
        if (piece.kind === 'bold') return <strong key={index}>{piece.text}</strong>;
        if (piece.kind === 'code') return <code key={index}>{piece.text}</code>;
        if (piece.kind === 'math') return <Formula key={index} tex={piece.tex} display={false} ready={ready} />;
        return <span key={index}>{piece.text}</span>;
      })}
    </>
  );
}

const hasMath = (blocks: Block[]) =>
  blocks.some((block) => {
    const inline = (pieces: Inline[]) => pieces.some((piece) => piece.kind === 'math');
    switch (block.kind) {
      case 'formula':
        return true;
      case 'paragraph':
        return block.lines.some(inline);
      case 'heading':
        return inline(block.content);
      case 'list':
        return block.items.some(inline);
      case 'table':
        return block.header.some(inline) || block.rows.some((row) => row.some(inline));
    }
  });

export function AnswerView({ text }: { text: string }) {
  const blocks = useMemo(() => readAnswer(text), [text]);
  const needsMath = useMemo(() => hasMath(blocks), [blocks]);
  const [ready, setReady] = useState(mathRendererLoaded);
  useEffect(() => {
    if (!needsMath || ready) return;
    let live = true;
    void loadMathRenderer().then((renderer) => {
      if (live && renderer) setReady(true);
    });
    return () => {
      live = false;
    };
  }, [needsMath, ready]);

  return (
    <div className="ai-answer">
      {blocks.map((block, index): ReactNode => {
        switch (block.kind) {
          case 'heading':
            return (
              <h3 key={index}>
                <Pieces pieces={block.content} ready={ready} />
              </h3>
            );
          case 'paragraph':
            return (
              <p key={index}>
                {block.lines.map((line, i) => (
                  <span key={i}>
                    {i > 0 ? <br /> : null}
                    <Pieces pieces={line} ready={ready} />
                  </span>
                ))}
              </p>
            );
          case 'list': {
            const List = block.ordered ? 'ol' : 'ul';
            return (
              <List key={index}>
                {block.items.map((item, i) => (
                  <li key={i}>
                    <Pieces pieces={item} ready={ready} />
                  </li>
                ))}
              </List>
            );
          }
          case 'table':
            return (
              <div key={index} className="ai-answer-table">
                <table>
                  <thead>
                    <tr>
                      {block.header.map((cell, i) => (
                        <th key={i} scope="col">
                          <Pieces pieces={cell} ready={ready} />
                        </th>
                      ))}
                    </tr>
                  </thead>
                  <tbody>
                    {block.rows.map((row, r) => (
                      <tr key={r}>
                        {row.map((cell, i) => (
                          <td key={i}>
                            <Pieces pieces={cell} ready={ready} />
                          </td>
                        ))}
                      </tr>
                    ))}
                  </tbody>
                </table>
              </div>
            );
          case 'formula':
            return <Formula key={index} tex={block.tex} display ready={ready} />;
        }
      })}
    </div>
  );
}
