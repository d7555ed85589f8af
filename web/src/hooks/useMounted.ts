// Whether async work may still change a component's state: an answer that arrives after its
// component went away, or after the effect that asked for it was replaced, is dropped.
import { type DependencyList, useCallback, useEffect, useRef } from "react";

// True while the work that holds it may still apply its answer.
export type StillCurrent = () => boolean;

// For work a handler starts: true from the component's mount until it unmounts.
export function useMounted(): StillCurrent {
  const mounted = useRef(false);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  return useCallback(() => mounted.current, []);
}

// For work an effect starts: runs `effect` as `useEffect` does, handing it whether this run is
// still the current one (false once its dependencies changed or the component unmounted). The
// effect may return its own clean-up.
export function useAsyncEffect(effect: (current: StillCurrent) => void | (() => void), deps: DependencyList): void {
  useEffect(() => {
    let current = true;
    const cleanUp = effect(() => current);
    return () => {
      current = false;
      cleanUp?.();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the caller's list, which the linter checks at each call
  }, deps);
}
